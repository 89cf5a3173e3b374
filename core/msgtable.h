// The message table: every text of the program, and the main dialog template, by index.
#pragma once
#include <stdint.h>

// The values are indices into MessageOffsets and skip numbers, so each must equal its text's
// position in that table.
enum MessageId {
    MsgIncomplete = 0, MsgInsertDisk = 1, MsgDiskMissing = 4, MsgNoPassword = 5,
    MsgIncorrectPassword = 6, MsgNoAutoOption = 7, MsgSetup = 8, MsgAutoOption = 9,
    MsgNeedsWindows95 = 10, MsgAbortUnzip = 11, MsgUnzipAborted = 13, MsgOverwrite = 16,
    MsgNoFolder = 17, MsgFilesUnzipped = 21, MsgIntro = 22, MsgToolNotFound = 27,
    MsgCreateFileError = 28, MsgUnsupportedMethod = 29, MsgBadCrc = 30, MsgInvalidHeader = 31,
    MsgCreateFolderError = 32, MsgUnzipping = 34, MsgWriteError = 35, MsgReadError = 36,
    MsgIoError = 37, MsgHelp = 38, MsgArchiveDamaged = 39, MsgAbout = 43, MsgInvalidDrive = 45,
    MsgBrowseTitle = 48, MsgTempFolder = 49, MsgNameTooLong = 50, MsgThisSelfExtractor = 51,
    // Its offset also ends the part that UnpackMessageTable converts from the OEM code page, so
    // the template is left unconverted.
    MsgMainDialogTemplate = 52,
};
// Valid only after UnpackMessageTable has set messageBase; the index is not checked.
char *GetMsgText(int32_t index);
