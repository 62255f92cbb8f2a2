/*
 * Finishes a movie opened for writing, closes its stream and frees the record; a failed finish
 * still does the last two.
 */
#include "qt/records.h"

bool QTClose(QTFile* file)
{
    if (!file) return true;
    bool ok = file->mode != 'w' || file->finishWriting();
    if (file->file) std::fclose(file->file);
    delete file;
    return ok;
}
