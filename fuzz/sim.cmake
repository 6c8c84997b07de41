# The virtual keyboard's state file (--simulate=STATE may name any file).
korvel_add_fuzzer(NAME state_file_fuzzer SOURCES state_file_fuzzer.cpp
                  LIBS korvel_sim CORPUS corpus/sim_state)
