#pragma once

namespace kevo {

// Opens /dev/null on whichever of descriptors 0, 1 and 2 the caller started without, so that the
// first file the program opens is never taken for standard input, output or error (`prog >&-`
// would otherwise write its output into the input file, or its messages into a file it saves).
// False when /dev/null itself cannot be opened; the program should then end at once.
bool EnsureStandardDescriptors();

} // namespace kevo
