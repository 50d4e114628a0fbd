#!/bin/sh
# run_fuzzer.sh FUZZER WORKDIR RUNS|SECONDSs [SEED_DIR...]
# Runs a libFuzzer program for RUNS inputs from a fixed seed (or for SECONDS, as "300s"), in a fresh WORKDIR whose corpus/
# folder takes the new inputs (the seed folders are only read) and which keeps crash files.
set -e
fuzzer=$1 work=$2 runs=$3
shift 3
rm -rf "$work"
mkdir -p "$work/corpus"
set -- "$work/corpus" "$@"
seeds=""
for dir do
  [ -d "$dir" ] && seeds="$seeds $dir"
done
case $runs in
  *s) limit="-max_total_time=${runs%s}" ;;
  *) limit="-runs=$runs" ;;
esac
cd "$work"
# shellcheck disable=SC2086
exec "$fuzzer" "$limit" -seed=1 -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$work/" $seeds
