# Lighting: user colour files (edited by hand, copied between machines) and the lighting
# records and mode list the keyboard sends.
korvel_add_fuzzer(NAME lighting_fuzzer SOURCES lighting_fuzzer.cpp
                  LIBS korvel_config CORPUS corpus/lighting)
