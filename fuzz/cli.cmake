# korvelctl's JSON form of profile files (kbp build reads it from the user).
korvel_add_fuzzer(NAME kbp_json_fuzzer SOURCES kbp_json_fuzzer.cpp
                  LIBS korvel_cli CORPUS corpus/kbp_json)
