# The guest's part of bench/vm_bench.sh (sourced by tests/vm/guest.sh in bench mode, after
# tests/vm/guest_lib.sh): writes name=value lines to /vmout/bench.txt.

bench_median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# ms_of COMMAND...: how long COMMAND took, in milliseconds; fails with it.
ms_of() {
  local start
  start=$(now_ms)
  "$@" >/dev/null 2>"$WORK/bench.err" || { cat "$WORK/bench.err" >&3; return 1; }
  echo $(($(now_ms) - start))
}

run_bench() {
  local runs=${KORVEL_RUNS:-5} i g v
  local result=/vmout/bench.txt
  : >"$result"
  echo "vm_guest_ready_s=$(cat /vmout/booted)" >>"$result"
  big_state "$WORK/bench-kb.state" && big_kbp "$WORK/bench.kbp" || { log "bench: no fixtures"; return 1; }
  cp "$WORK/bench-kb.state" "$WORK/bench-sim.state"
  keyboard_start kb KVM-bench apart dummy_udc.0 --state "$WORK/bench-kb.state" || { log "bench: no keyboard"; return 1; }
  # The reports of one restore: each is one exchange.
  rm -f "$WORK/bench.trace"
  "$KCTL" --trace="$WORK/bench.trace" restore "$WORK/bench.kbp" >/dev/null || { log "bench: restore failed"; return 1; }
  local reports
  reports=$(grep -c '^> ' "$WORK/bench.trace")
  : >"$WORK/g" && : >"$WORK/v" && : >"$WORK/sg" && : >"$WORK/sv"
  for ((i = 0; i < runs; i++)); do
    ms_of "$KCTL" restore "$WORK/bench.kbp" >>"$WORK/g" || return 1
    ms_of "$KCTL" --simulate="$WORK/bench-sim.state" restore "$WORK/bench.kbp" >>"$WORK/v" || return 1
    ms_of "$KCTL" status >>"$WORK/sg" || return 1
    ms_of "$KCTL" --simulate="$WORK/bench-sim.state" status >>"$WORK/sv" || return 1
  done
  g=$(bench_median <"$WORK/g")
  v=$(bench_median <"$WORK/v")
  {
    echo "vm_bulk_reports=$reports"
    echo "vm_bulk_gadget_ms=$g"
    echo "vm_bulk_virtual_ms=$v"
    echo "vm_exchange_overhead_us=$(((g - v) * 1000 / reports))"
    echo "vm_status_gadget_ms=$(bench_median <"$WORK/sg")"
    echo "vm_status_virtual_ms=$(bench_median <"$WORK/sv")"
  } >>"$result"
  keyboard_stop kb
}
