#pragma once
// Whether the parameter sets of a reference's hvcC can be the stream's: each
// set is a whole unit of its array's type that parses to its last bit, with
// values H.265 allows, the sets refer to one another, and the record holds
// a length size H.265's sample format has. One changed byte can leave sets that parse and still give
// a decoder nothing it can use.

#include <string>

struct QTHevcConfig;

// Why the sets cannot be a stream's; empty when they can.
std::string hevcParameterSetsFault(const QTHevcConfig& hvcC);
