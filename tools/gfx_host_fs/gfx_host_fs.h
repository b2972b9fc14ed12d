// A file-system driver of the graphics library over the host's files, for
// the tools that judge their output files with the library's own readers.
#pragma once

// Registers the read-only driver for `letter`: "X:/some/path" opens /some/path, and
// paths without a letter reach it when it is the default drive. Seeking
// from the end by pos lands pos bytes before the end, as on the device.
void gfx_host_fs_register(char letter);
