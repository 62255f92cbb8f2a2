#pragma once
// What a damaged index leaves of the reference's tracks, told before their
// facts are checked: tracks read past damage, tracks named by their media
// header or sample format where their handler is lost, and sound tracks of
// a format the tool cannot find, which are left out.

struct QTFile;

// Logs the damage and leaves out the sound tracks no repair can write.
void checkReferenceTracks(QTFile& file);
