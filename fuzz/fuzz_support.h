#pragma once

// What the fuzz targets share: a working folder of their own, the log sent
// nowhere, and one input written as a file of the name given.

#include <QString>
#include <cstddef>
#include <cstdint>

namespace Fuzz {

// Once per process: the program's own set-up, the Qt application object, the working folders, no log.
void set_up(int *argc, char ***argv);

// Empties both working folders and writes the input as imgs/<name>;
// returns its path.
QString write_input(const QString &name, const uint8_t *data, size_t size);

}  // namespace Fuzz
