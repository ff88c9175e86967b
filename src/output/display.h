// The display driver: writes the result list in the format of -d to -o's file or standard
// output, and the buffered writer that every format writes through.
#pragma once

#include <cstddef>

namespace vesk {

struct MA;

// Writes the header of the format and then the first gp_max_output records of the list.
void display(const MA* head);

// Flushes and closes the output stream; false when any write failed.
bool finish_output();

// The alignment output goes through one buffer of whole lines, handed to output_stream()
// when it fills and when display() ends. A failed write is remembered for finish_output().
void output_text(const char* text, std::size_t length);
void output_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Hands the buffer to the stream (stdio buffering still applies); false once a write failed.
bool flush_output();

// n! / (m0! m1! m2!) x (1/3)^n for the mismatches by codon position, n = m0 + m1 + m2.
double codon_probability(const int mut_codon[3]);

}  // namespace vesk
