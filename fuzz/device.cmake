# What a keyboard sends: report descriptors of its hidraw nodes, command answers and events.
korvel_add_fuzzer(NAME hid_descriptor_fuzzer SOURCES hid_descriptor_fuzzer.cpp
                  LIBS korvel_hid_core CORPUS corpus/hid_descriptor)
korvel_add_fuzzer(NAME device_answer_fuzzer SOURCES device_answer_fuzzer.cpp
                  LIBS korvel_device CORPUS corpus/device_answers)
