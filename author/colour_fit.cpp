#include "author/colour_fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace author {

namespace {

using textmode::Rgb;

uint32_t key(Rgb c) { return uint32_t{c.red} << 16 | uint32_t{c.green} << 8 | c.blue; }

uint8_t channel(Rgb c, int which) { return which == 0 ? c.red : which == 1 ? c.green : c.blue; }

Rgb weightedMean(std::span<const WeightedColour> colours, std::span<const std::size_t> members) {
  double sum[3] = {}, weight = 0;
  for (const std::size_t m : members) {
    const auto w = static_cast<double>(colours[m].weight);
    for (int c = 0; c < 3; ++c) sum[c] += w * channel(colours[m].colour, c);
    weight += w;
  }
  if (weight <= 0) return colours[members.front()].colour;
  auto level = [&](int c) { return static_cast<uint8_t>(std::lround(sum[c] / weight)); };
  return {level(0), level(1), level(2)};
}

std::size_t nearestOf(Rgb colour, std::span<const Rgb> centres) {
  std::size_t best = 0;
  long bestDistance = -1;
  for (std::size_t i = 0; i < centres.size(); ++i) {
    const long d = colourDistance(colour, centres[i]);
    if (bestDistance < 0 || d < bestDistance) best = i, bestDistance = d;
  }
  return best;
}

std::string oneDecimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// Median cut: the box whose colours spread widest (weighted) is split at its weighted median
// along its widest channel, until there are `count` boxes or none can be split.
std::vector<Rgb> medianCut(std::span<const WeightedColour> colours, std::size_t count) {
  std::vector<std::vector<std::size_t>> boxes(1);
  for (std::size_t i = 0; i < colours.size(); ++i) boxes[0].push_back(i);
  while (boxes.size() < count) {
    std::size_t widest = boxes.size();
    double widestScore = 0;
    int widestChannel = 0;
    for (std::size_t b = 0; b < boxes.size(); ++b) {
      if (boxes[b].size() < 2) continue;
      for (int c = 0; c < 3; ++c) {
        uint8_t low = 255, high = 0;
        uint64_t weight = 0;
        for (const std::size_t m : boxes[b]) {
          low = std::min(low, channel(colours[m].colour, c));
          high = std::max(high, channel(colours[m].colour, c));
          weight += colours[m].weight;
        }
        const double score = static_cast<double>(high - low) * static_cast<double>(weight);
        if (high > low && score > widestScore) widest = b, widestScore = score, widestChannel = c;
      }
    }
    if (widest == boxes.size()) break;
    auto& box = boxes[widest];
    std::sort(box.begin(), box.end(), [&](std::size_t a, std::size_t b) {
      const uint8_t ca = channel(colours[a].colour, widestChannel);
      const uint8_t cb = channel(colours[b].colour, widestChannel);
      return ca != cb ? ca < cb : key(colours[a].colour) < key(colours[b].colour);
    });
    uint64_t total = 0, running = 0;
    for (const std::size_t m : box) total += colours[m].weight;
    std::size_t split = 1;
    for (std::size_t i = 0; i + 1 < box.size(); ++i) {
      running += colours[box[i]].weight;
      split = i + 1;
      if (2 * running >= total) break;
    }
    std::vector<std::size_t> upper(box.begin() + static_cast<std::ptrdiff_t>(split), box.end());
    box.resize(split);
    boxes.push_back(std::move(upper));
  }
  std::vector<Rgb> centres;
  for (const auto& box : boxes) centres.push_back(weightedMean(colours, box));
  return centres;
}

// The heaviest colour, then again and again the colour that the centres so far leave
// furthest off, weighted by its cells (k-means++'s seeding without the dice).
std::vector<Rgb> farthestFirst(std::span<const WeightedColour> colours, std::size_t count) {
  std::size_t first = 0;
  for (std::size_t i = 1; i < colours.size(); ++i)
    if (colours[i].weight > colours[first].weight) first = i;
  std::vector<Rgb> centres = {colours[first].colour};
  std::vector<long> nearest(colours.size());
  for (std::size_t i = 0; i < colours.size(); ++i)
    nearest[i] = colourDistance(colours[i].colour, centres[0]);
  while (centres.size() < count) {
    std::size_t pick = colours.size();
    double most = 0;
    for (std::size_t i = 0; i < colours.size(); ++i) {
      const double score = static_cast<double>(nearest[i]) * static_cast<double>(colours[i].weight);
      if (score > most) pick = i, most = score;
    }
    if (pick == colours.size()) break;
    centres.push_back(colours[pick].colour);
    for (std::size_t i = 0; i < colours.size(); ++i)
      nearest[i] = std::min(nearest[i], colourDistance(colours[i].colour, centres.back()));
  }
  return centres;
}

// The weighted squared error of drawing every colour in its nearest centre.
double fitError(std::span<const WeightedColour> colours, std::span<const Rgb> centres) {
  double error = 0;
  for (const WeightedColour& c : colours)
    error += static_cast<double>(c.weight) *
             static_cast<double>(colourDistance(c.colour, centres[nearestOf(c.colour, centres)]));
  return error;
}

// k-means rounds from `centres`: every colour to its nearest centre, every centre to its
// colours' mean, until nothing moves.
std::vector<Rgb> refined(std::span<const WeightedColour> colours, std::vector<Rgb> centres) {
  std::vector<std::size_t> owner(colours.size(), centres.size());
  for (int round = 0; round < 32; ++round) {
    bool moved = false;
    for (std::size_t i = 0; i < colours.size(); ++i) {
      const std::size_t nearest = nearestOf(colours[i].colour, centres);
      if (nearest != owner[i]) owner[i] = nearest, moved = true;
    }
    if (!moved) break;
    std::vector<std::vector<std::size_t>> members(centres.size());
    for (std::size_t i = 0; i < colours.size(); ++i) members[owner[i]].push_back(i);
    for (std::size_t c = 0; c < centres.size(); ++c)
      if (!members[c].empty()) centres[c] = weightedMean(colours, members[c]);
  }
  return centres;
}

}  // namespace

std::vector<Rgb> bestColours(std::span<const WeightedColour> colours, std::size_t count) {
  if (colours.empty() || count == 0) return {};
  // Two starts, each refined by k-means; the one that leaves less error is kept.
  std::vector<Rgb> centres = refined(colours, medianCut(colours, count));
  std::vector<Rgb> other = refined(colours, farthestFirst(colours, count));
  if (fitError(colours, other) < fitError(colours, centres)) centres = std::move(other);
  std::vector<Rgb> distinct;
  for (const Rgb centre : centres)
    if (std::find(distinct.begin(), distinct.end(), centre) == distinct.end())
      distinct.push_back(centre);
  return distinct;
}

void fitPalette(Art& art, std::span<const CellColours> colours, const Palette& base,
                ColourFit fit) {
  const std::size_t cellCount = art.cells.size() / 2;
  const bool anyGiven = std::any_of(colours.begin(), colours.end(),
                                    [](const CellColours& c) { return c.given != 0; });
  if (!anyGiven && base == vgaColours()) return;

  // Every cell's colours as it is meant to be seen.
  struct Seen {
    Rgb foreground, background;
    bool blink;
    bool showsForeground, showsBackground;  // blanks show no foreground, a full block no background
  };
  std::vector<Seen> seen(cellCount);
  struct Use {
    Rgb colour;
    uint64_t foreground = 0, background = 0;
  };
  std::unordered_map<uint32_t, std::size_t> useOf;
  std::vector<Use> uses;
  // Neighbouring cells mostly share their colours: the last colour's use is tried first.
  struct LastUse {
    uint32_t key = 0xFFFFFFFF;  // no colour has this key
    std::size_t use = 0;
  };
  std::array<LastUse, 2> lastUse{};
  auto use = [&](Rgb colour, bool background) {
    LastUse& last = lastUse[background ? 1 : 0];
    if (last.key != key(colour)) {
      auto [it, added] = useOf.try_emplace(key(colour), uses.size());
      if (added) uses.push_back({colour});
      last = {key(colour), it->second};
    }
    (background ? uses[last.use].background : uses[last.use].foreground) += 1;
  };
  for (std::size_t i = 0; i < cellCount; ++i) {
    const uint8_t attribute = art.cells[2 * i + 1];
    const bool bit7 = (attribute & 0x80) != 0;
    const int backgroundIndex = ((attribute >> 4) & 7) | (art.brightBackgrounds && bit7 ? 8 : 0);
    const CellColours given = i < colours.size() ? colours[i] : CellColours{};
    Seen& cell = seen[i];
    cell.foreground = (given.given & 1) ? given.foreground : base[attribute & 15];
    cell.background =
        (given.given & 2) ? given.background : base[static_cast<std::size_t>(backgroundIndex)];
    cell.blink = bit7 && !art.brightBackgrounds;
    const uint8_t character = art.cells[2 * i];
    cell.showsForeground = character != 0x00 && character != 0x20 && character != 0xFF;
    cell.showsBackground = character != 0xDB;
    if (cell.showsForeground) use(cell.foreground, false);
    if (cell.showsBackground) use(cell.background, true);
  }

  // Each colour used to the palette slot that shows it.
  std::vector<int> slotOfUse(uses.size(), -1);
  Palette palette = base;
  bool brightBackgrounds = art.brightBackgrounds;
  bool approximate = false;
  std::vector<Rgb> entries;  // the colours the page is drawn in
  std::vector<std::size_t> entryOfUse(uses.size());
  if (fit == ColourFit::Nearest) {
    palette = vgaColours();
    for (std::size_t u = 0; u < uses.size(); ++u) {
      slotOfUse[u] = textmode::nearestVgaColour(uses[u].colour);
      if (uses[u].background > 0 && slotOfUse[u] > 7) brightBackgrounds = true;
    }
  } else {
    if (uses.size() <= 16) {
      for (std::size_t u = 0; u < uses.size(); ++u)
        entryOfUse[u] = u, entries.push_back(uses[u].colour);
    } else {
      std::vector<WeightedColour> weighted;
      for (const Use& u : uses) weighted.push_back({u.colour, u.foreground + u.background});
      entries = bestColours(weighted, 16);
      for (std::size_t u = 0; u < uses.size(); ++u)
        entryOfUse[u] = nearestOf(uses[u].colour, entries);
      approximate = true;
    }
    std::vector<bool> asBackground(entries.size(), false);
    for (std::size_t u = 0; u < uses.size(); ++u)
      if (uses[u].background > 0) asBackground[entryOfUse[u]] = true;
    if (std::count(asBackground.begin(), asBackground.end(), true) > 8) brightBackgrounds = true;
    // Colours that are all the base palette's keep their slots, a bright background taking
    // bit 7 as the VGA's own colours always have.
    auto ownSlot = [&](Rgb colour) {
      return static_cast<int>(std::find(base.begin(), base.end(), colour) - base.begin());
    };
    if (!approximate &&
        std::all_of(entries.begin(), entries.end(), [&](Rgb e) { return ownSlot(e) < 16; }))
      for (std::size_t e = 0; e < entries.size(); ++e)
        if (asBackground[e] && ownSlot(entries[e]) >= 8) brightBackgrounds = true;
    // Slots: a background needs one of 0-7 unless bit 7 is a bright background; a colour
    // keeps the slot the base palette has it in where it can, so that art in the 16 stays as
    // it was, and another takes the slot of the VGA colour nearest it where that is free, so
    // that a screen in the VGA's colours shows the page as near as they can.
    std::vector<int> slotOfEntry(entries.size(), -1);
    std::array<bool, 16> taken{};
    auto allowed = [&](std::size_t entry, int slot) {
      return !taken[static_cast<std::size_t>(slot)] &&
             (brightBackgrounds || !asBackground[entry] || slot < 8);
    };
    enum Choice { OwnSlot, NearestSlot, AnySlot };
    auto place = [&](bool backgroundsNow, Choice choice) {
      for (std::size_t e = 0; e < entries.size(); ++e) {
        if (slotOfEntry[e] >= 0 || asBackground[e] != backgroundsNow) continue;
        for (int slot = 0; slot < 16; ++slot) {
          if (choice == OwnSlot && base[static_cast<std::size_t>(slot)] != entries[e]) continue;
          if (choice == NearestSlot && textmode::nearestVgaColour(entries[e]) %
                                               (brightBackgrounds || !backgroundsNow ? 16 : 8) !=
                                           slot)
            continue;
          if (!allowed(e, slot)) continue;
          slotOfEntry[e] = slot;
          taken[static_cast<std::size_t>(slot)] = true;
          break;
        }
      }
    };
    for (const bool backgrounds : {true, false})
      for (const Choice choice : {OwnSlot, NearestSlot, AnySlot}) place(backgrounds, choice);
    for (std::size_t e = 0; e < entries.size(); ++e)
      palette[static_cast<std::size_t>(slotOfEntry[e])] = entries[e];
    for (std::size_t u = 0; u < uses.size(); ++u) slotOfUse[u] = slotOfEntry[entryOfUse[u]];
  }

  // The slot of a colour: its use's, or, for a colour no cell shows (a blank's foreground),
  // the nearest slot it may take.
  auto findSlot = [&](Rgb colour, bool background) {
    if (const auto it = useOf.find(key(colour)); it != useOf.end()) return slotOfUse[it->second];
    int best = 0;
    long bestDistance = -1;
    for (int slot = 0; slot < (background && !brightBackgrounds ? 8 : 16); ++slot) {
      const long d = colourDistance(colour, palette[static_cast<std::size_t>(slot)]);
      if (bestDistance < 0 || d < bestDistance) best = slot, bestDistance = d;
    }
    return best;
  };
  // As with the uses, the last colour's slot is asked first.
  struct LastSlot {
    uint32_t key = 0xFFFFFFFF;
    int slot = 0;
  };
  std::array<LastSlot, 2> lastSlot{};
  auto slotOf = [&](Rgb colour, bool background) {
    LastSlot& last = lastSlot[background ? 1 : 0];
    if (last.key != key(colour)) last = {key(colour), findSlot(colour, background)};
    return last.slot;
  };
  // The attributes rewritten, and what moved counted.
  std::size_t moved = 0, blinkLost = 0;
  double errorSum = 0, errorMost = 0;
  std::size_t errorCount = 0;
  for (std::size_t i = 0; i < cellCount; ++i) {
    const Seen& cell = seen[i];
    const int foreground = slotOf(cell.foreground, false);
    const int background = slotOf(cell.background, true);
    // Whether a colour the cell shows is drawn in another, and by how much.
    auto off = [&](Rgb wanted, int slot, bool visible) {
      const Rgb shown = palette[static_cast<std::size_t>(slot)];
      if (!visible || shown == wanted) return false;
      const double error = std::sqrt(static_cast<double>(colourDistance(shown, wanted)));
      errorSum += error, errorMost = std::max(errorMost, error), ++errorCount;
      return true;
    };
    const bool foregroundOff = off(cell.foreground, foreground, cell.showsForeground);
    const bool backgroundOff = off(cell.background, background, cell.showsBackground);
    moved += foregroundOff || backgroundOff ? 1 : 0;
    uint8_t attribute = static_cast<uint8_t>(foreground | (background & 7) << 4);
    if (brightBackgrounds) {
      if (background & 8) attribute |= 0x80;
      if (cell.blink) ++blinkLost;
    } else if (cell.blink) {
      attribute |= 0x80;
    }
    art.cells[2 * i + 1] = attribute;
  }
  art.brightBackgrounds = brightBackgrounds;
  const std::string cellsText = std::to_string(moved) + (moved == 1 ? " cell" : " cells");
  if (fit == ColourFit::Nearest) {
    if (moved > 0)
      art.problems.push_back(
          {ProblemKind::Colours, "",
           cellsText + " in colours outside the VGA's 16, drawn in the nearest of them"});
  } else {
    if (palette != vgaColours())
      art.palette =
          ArtPalette{palette,
                     approximate ? "16 colours fitted to the piece's " + std::to_string(uses.size())
                                 : "the piece's own colours",
                     "", true};
    if (moved > 0)
      art.problems.push_back(
          {ProblemKind::Colours, "",
           cellsText + " in colours outside the page's 16 (the piece has " +
               std::to_string(uses.size()) +
               " colours), drawn in the nearest of the 16 fitted to it: off by " +
               oneDecimal(errorCount ? errorSum / static_cast<double>(errorCount) : 0) +
               " on average and " + oneDecimal(errorMost) +
               " at most (distance in RGB, 0-255 a channel)"});
  }
  if (blinkLost > 0)
    art.problems.push_back({ProblemKind::Colours, "",
                            std::to_string(blinkLost) +
                                (blinkLost == 1 ? " blinking cell" : " blinking cells") +
                                " shown steady: the page's colours need bit 7 as a bright "
                                "background"});
}

}  // namespace author
