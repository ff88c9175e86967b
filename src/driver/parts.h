// A run over part of the first file (--chunks A-B) and the merge of such parts (--merge).
//
// A part searches its records with everything that depends on the whole files unchanged
// (composition, matrix, lambda and K, the threshold and E-values over the whole first file),
// so each of its chunk lists is the one the run over every record builds. Written as a shard,
// those lists let the merge replay the run's merge of every chunk list into the result list,
// and its final sort, and so rebuild that run's result list exactly.
#pragma once

#include "core/params.h"
#include "driver/settings.h"
#include "output/shard.h"

namespace vesk {

// The chunk schedule of --chunks: records A to B. Ends the process with a command-line error
// naming the range and the file's record count when B is beyond the first file.
void schedule_chunk_range(const parameter_record& p, run_state_record& v);

// The score every chunk's alignments must exceed when no -O limit raises it: the E-value
// limit over the whole first file and the whole second file.
int whole_file_threshold(const parameter_record& p, const run_state_record& v);

// The header of the shard this run writes, with the -O counters of its two workers.
shard_header shard_header_of(const parameter_record& p, const run_state_record& v);

// Reads every --merge shard, checks that they come from the same files and search and cover
// every first-file record once, and leaves in the result list what the run over every record
// would have left there before its final sort. Ends the process with a message (status 1)
// when a shard is unreadable or does not fit, or when the parts' -O counters show that the
// run over every record would have raised its score threshold (a single shard of every record,
// written under the merge's -O, is that run and is merged as it is).
void merge_shards(const run_settings& s, const parameter_record& p, run_state_record& v);

}  // namespace vesk
