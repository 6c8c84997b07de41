# Profile files, and the macro areas and key tables read back from a keyboard.
korvel_add_fuzzer(NAME profile_fuzzer SOURCES profile_fuzzer.cpp
                  LIBS korvel_config CORPUS corpus/profile)
korvel_add_fuzzer(NAME macro_area_fuzzer SOURCES macro_area_fuzzer.cpp
                  LIBS korvel_config CORPUS corpus/macro_area)
korvel_add_fuzzer(NAME key_table_fuzzer SOURCES key_table_fuzzer.cpp
                  LIBS korvel_config CORPUS corpus/key_table)
