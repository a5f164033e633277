// The main window's use of the dialogs that the steps open.
#include "shell/UBraxelFirmWare.h"

bool TFBraxelFirmWare::execNewProject() { return false; }
bool TFBraxelFirmWare::execOpenConf(QString&) { return false; }
void TFBraxelFirmWare::execParGen() {}
bool TFBraxelFirmWare::execSoftOptions() { return false; }
bool TFBraxelFirmWare::compileAndSave() { return false; }
void TFBraxelFirmWare::execBoot(int) {}
void TFBraxelFirmWare::changeDialogLanguages() {}
void TFBraxelFirmWare::Timer_UpdateTimer() {}
void TFBraxelFirmWare::LL_UpdateLinkClick(const QString&) {}
