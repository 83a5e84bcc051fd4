// The conversions as tepsal runs them on several threads, in memory: whole
// lines shared among a worker pool, the codec taking the rest, the sum kept
// apart and handed back as the converter does. Each chunk in a buffer of its
// own size, as in chunked.hpp, so that the results compare with the codec's
// alone field by field. Shared by the tests and the fuzz targets.
#pragma once

#include "chunked.hpp"
#include "workers.hpp"

// `task_lines`: the fewest lines a worker takes (few, to share small inputs).
chunked encode_shared_chunked(worker_pool& pool,
                              const std::string& data,
                              const chunk_sizes& sizes,
                              unsigned flags,
                              std::size_t task_lines);
chunked decode_shared_chunked(worker_pool& pool,
                              const std::string& text,
                              const chunk_sizes& sizes,
                              unsigned flags,
                              std::size_t task_lines);
