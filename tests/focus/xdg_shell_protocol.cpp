// The xdg-shell tables for the test window, generated as C and compiled as C++ after their
// header (which gives the constants their outside linkage).
#include "xdg-shell-client-protocol.h"
#include "xdg-shell-protocol.c"
