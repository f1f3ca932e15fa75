#pragma once

#include <QString>

// Process-wide settings, fixed at start-up and read directly by every part
// of the program. Only new_width changes, through the window's spin box.
namespace Settings {

extern const QString input_dirname;  // "imgs"
extern const QString output_dirname;  // "output_imgs"
extern QString appwdir;  // working folder at start-up, native separators
extern QString inputdir;  // appwdir joined with input_dirname
extern QString outputdir;  // appwdir joined with output_dirname
extern int new_width;  // target width in pixels, 100..1000

constexpr int start_width = 780;

// Takes the current directory as the working folder, derives the two
// working folders and resets the width. Called once at start-up.
void capture_working_folder();

// Same, for a given folder (tests and the benchmark use it).
void use_working_folder(const QString &folder);

}  // namespace Settings
