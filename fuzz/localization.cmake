# Texts of the language files are used as printf-style formats: they may come from anywhere.
korvel_add_fuzzer(NAME text_format_fuzzer SOURCES text_format_fuzzer.cpp
                  LIBS korvel_localization CORPUS corpus/text_format)
