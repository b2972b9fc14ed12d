/* The implementation of stb_ds, once for the whole system. */
#define STB_DS_IMPLEMENTATION
#include "vorn_stb_ds.h"
