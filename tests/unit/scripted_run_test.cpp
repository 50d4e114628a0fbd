// The scripted run's record for machine states no viewer build reaches on its own: a small
// program runs on the scripted machine in a child process and the record is read back.
#include "machine/script/scripted_run.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace machine::script {
namespace {

using Json = nlohmann::json;

uint8_t row[kRowBytes];

void showRow() {
  Machine& pc = Machine::current();
  pc.copy(row, pc.textMemory(), sizeof row);
}

void setBlink(uint8_t bl) {
  Registers r;
  r.ax = 0x1003;
  r.bx = bl;
  Machine::current().interrupt(0x10, r);
}

// A frame with blinking on; with it off the same screen, then a new one; on again, the same.
void blinkProgram() {
  row[0] = 'A';
  row[1] = 0xC7;
  showRow();
  setBlink(0);
  showRow();
  row[0] = 'B';
  showRow();
  setBlink(1);
  showRow();
  setBlink(0);
  Machine::current().dosExit(154);
}

// Runs `program` under `script` in a child; returns the record's lines and the exit status.
std::vector<Json> runRecorded(void (*program)(), const std::string& scriptText, int& status) {
  ScriptError error;
  const auto script = parseScript(scriptText, "test", ".", error);
  EXPECT_TRUE(script) << error.text();
  std::FILE* record = std::tmpfile();
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) runScripted(*script, {"/dev/null", "C:\\NUL"}, {record, "record"}, program);
  int wait = 0;
  waitpid(child, &wait, 0);
  status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
  std::rewind(record);
  std::vector<Json> lines;
  std::string line;
  for (int c; (c = std::fgetc(record)) != EOF;) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    lines.push_back(Json::parse(line));
    line.clear();
  }
  std::fclose(record);
  return lines;
}

TEST(ScriptedRunRecord, FramesSayWhenBlinkingIsOffAndTheEndLineAlways) {
  int status = 0;
  const auto lines = runRecorded(blinkProgram, "stop-at 1000\n", status);
  EXPECT_EQ(status, 154);
  ASSERT_EQ(lines.size(), 5u);
  // Frame by frame: the "blink" key is there (and false) only while blinking is off.
  const struct {
    bool hasBlink;
    bool same;
  } expected[] = {{false, false}, {true, true}, {true, false}, {false, true}};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE("frame " + std::to_string(i + 1));
    EXPECT_EQ(lines[i].at("frame"), i + 1);
    EXPECT_EQ(lines[i].contains("blink"), expected[i].hasBlink);
    if (expected[i].hasBlink) {
      EXPECT_EQ(lines[i].at("blink"), false);
    }
    EXPECT_EQ(lines[i].value("same", false), expected[i].same);
  }
  EXPECT_EQ(lines[0].at("screen").at(0).get<std::string>().substr(0, 4), "41c7");
  EXPECT_EQ(lines[2].at("screen").at(0).get<std::string>().substr(0, 4), "42c7");
  EXPECT_EQ(lines[4].at("end"), "exit");
  EXPECT_EQ(lines[4].at("blink"), false);
}

void plainProgram() {
  row[0] = 'C';
  row[1] = 0x07;
  showRow();
  Machine::current().dosExit(154);
}

TEST(ScriptedRunRecord, ABlinkingRunSaysSoOnlyAtTheEnd) {
  int status = 0;
  const auto lines = runRecorded(plainProgram, "", status);
  EXPECT_EQ(status, 154);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_FALSE(lines[0].contains("blink"));
  EXPECT_EQ(lines[1].at("blink"), true);
}

// A program that polls the mouse driver from `pollSites` places in turn and reports the place
// and the clock at which the left button is first seen down.
int pollSites = 1;

void pollProgram() {
  Machine& pc = Machine::current();
  Registers r;
  r.ax = kMouseResetFunction;
  pc.interrupt(kMouseInterrupt, r);
  for (;;) {
    for (int site = 0; site < pollSites; ++site) {
      r = {};
      r.ax = kMousePositionFunction;
      pc.interrupt(kMouseInterrupt, r);
      if ((r.bx & 1) != 0) {
        pc.dosWriteStdout("site " + std::to_string(site) + " at " + std::to_string(pc.micros()));
        pc.dosExit(0);
      }
    }
  }
}

TEST(ScriptedRunRecord, AnIdlePollingLoopMeetsTheEventWhereItWouldWithoutSkipping) {
  // The reset is call 1, poll k (from 0) is call k + 2, each call 10 us: a press at T ms lands
  // at call 100 T, in site (100 T - 2) mod sites, at exactly T ms, however long the wait.
  for (const int sites : {1, 2, 3, 7, 10}) {
    for (const uint64_t atMillis : {1u, 97u, 60001u, 123457u}) {
      SCOPED_TRACE(std::to_string(sites) + " sites, press at " + std::to_string(atMillis));
      pollSites = sites;
      int status = 0;
      const auto lines =
          runRecorded(pollProgram, "at " + std::to_string(atMillis) + " left down\n", status);
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(status, 0);
      const uint64_t landing = 100 * atMillis;
      EXPECT_EQ(lines[0].at("stdout"),
                "site " + std::to_string((landing - 2) % static_cast<uint64_t>(sites)) + " at " +
                    std::to_string(landing * 10));
    }
  }
}

TEST(ScriptedRunRecord, AnIdlePollingLoopEndsAtStopAt) {
  pollSites = 3;
  int status = 0;
  const auto lines = runRecorded(pollProgram, "stop-at 90001\n", status);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(status, kStoppedStatus);
  EXPECT_EQ(lines[0].at("end"), "stopped");
  EXPECT_EQ(lines[0].at("t"), 90001);
}

// A program that waits for keys by spinning on memory alone, with a keyboard handler that
// draws each byte, forgets the end-of-interrupt and ends the program on Esc's make code: all of
// that runs from the spin timer's signal.
volatile uint8_t spinSeen = 0;

void spinHandler() {
  Machine& pc = Machine::current();
  const uint8_t byte = pc.inPort(kKeyboardDataPort);
  row[0] = byte;
  row[1] = 0x07;
  pc.copy(row, pc.textMemory(), sizeof row);
  if (byte == 0x01) pc.dosExit(7);
  spinSeen = byte;
}

void spinProgram() {
  Machine::current().setVector(kKeyboardInterrupt, spinHandler);
  while (spinSeen != 0xFF) {
  }
  Machine::current().dosExit(1);
}

TEST(ScriptedRunRecord, WhatAKeyboardHandlerDoesInsideTheSpinTimerIsRecordedOutsideIt) {
  const struct {
    const char* script;
    std::vector<std::string> frameStarts;  // first cell of each frame
    std::vector<uint64_t> frameTimes;
    Json end, exit, t;
    std::vector<std::string> faults;
  } cases[] = {
      {"at 50 key 0x10\nat 80 key 0x01\n",
       {"1007", "0107"},
       {50, 80},
       "exit",
       7,
       80,
       {"at 50 ms: keyboard interrupt for byte 10 ended without end-of-interrupt"}},
      {"at 50 key 0x10 0x11\nstop-at 200\n",
       {"1007", "1107"},
       {50, 50},
       "stopped",
       nullptr,
       200,
       {"at 50 ms: keyboard interrupt for byte 10 ended without end-of-interrupt",
        "at 50 ms: keyboard interrupt for byte 11 ended without end-of-interrupt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    spinSeen = 0;
    int status = 0;
    const auto lines = runRecorded(spinProgram, c.script, status);
    ASSERT_EQ(lines.size(), c.frameStarts.size() + 1);
    for (std::size_t i = 0; i < c.frameStarts.size(); ++i) {
      EXPECT_EQ(lines[i].at("screen").at(0).get<std::string>().substr(0, 4), c.frameStarts[i]);
      EXPECT_EQ(lines[i].at("t"), c.frameTimes[i]);
    }
    const Json& end = lines.back();
    EXPECT_EQ(end.at("end"), c.end);
    EXPECT_EQ(end.at("exit"), c.exit);
    EXPECT_EQ(end.at("t"), c.t);
    EXPECT_EQ(end.at("faults").get<std::vector<std::string>>(), c.faults);
    EXPECT_EQ(status, c.exit.is_null() ? kStoppedStatus : 7);
  }
}

}  // namespace
}  // namespace machine::script
