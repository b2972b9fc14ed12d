/* The reader over any stream, for tests and fuzzing. */
#pragma once

#include <toolbox/stream/stream.h>
#include <toolbox/update_lib/resources/manifest.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The reader takes `stream`, open for reading and at its start, and frees
 * it with itself. */
ResourceManifestReader* resource_manifest_reader_alloc_on_stream(Stream* stream);

#ifdef __cplusplus
}
#endif
