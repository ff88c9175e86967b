// The display driver: writes the result list in the format of -d to -o's file or standard
// output.
#pragma once

namespace vesk {

struct MA;

// Writes the header of the format and then the first gp_max_output records of the list.
void display(const MA* head);

// Flushes and closes the output stream; false when any write failed.
bool finish_output();

}  // namespace vesk
