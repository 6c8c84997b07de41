# Ini files: skins, language files, user colour files and settings may come from anywhere.
korvel_add_fuzzer(NAME ini_fuzzer SOURCES ini_fuzzer.cpp
                  LIBS korvel_platform CORPUS corpus/ini)
