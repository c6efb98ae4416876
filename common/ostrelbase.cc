// ostrelbase.cc - run mode and job description variables, printer
// configuration and queue discovery, document paths, memory-mapped files.
#include "common/ostrelbase.h"

// Run mode.
unsigned char flDriverMode = 0;
unsigned char flFilter = 0;
unsigned char flInterface = 0;
unsigned char flAixFilter = 0;
unsigned char flUseTty = 0;
unsigned char flToolCfg = 0;
unsigned char flUserInterface = 0;
unsigned char flUserInterfaceOption = 0;
unsigned char flBannerPage = 0;
unsigned char flBegBannerPage = 0;
unsigned char flEndBannerPage = 0;
unsigned char flBannerPageOption = 0;
unsigned char flFeatures = 1;
unsigned char flRelayOption = 0;
unsigned char flHelpOptions = 0;
unsigned char flGenSettings = 0;
unsigned char flRouteJob = 0;
int CallCnt = 0;
unsigned char flCUPSFirstJob = 0;
unsigned char flPrintToFile = 0;
char* pPrintToFileName = nullptr;

// Job description.
char** pFiles = nullptr;
int FilesCnt = 0;
char* pPrinterQueue = nullptr;
char* pDefaultPrinterQueue = nullptr;
char* pPrinterName = nullptr;
char* pPSName = nullptr;
char* pPPDFile = nullptr;
char* pPpdToolPath = nullptr;
char* pConnType = nullptr;
char* pPrinterPath = nullptr;
char* pLprQueName = nullptr;
char* pSourceDir = nullptr;
char* pPerson = nullptr;
char* pHostName = nullptr;
char* pJobName = nullptr;
char* pJobTitle = nullptr;
char* pControlFile = nullptr;
char* pSettings = nullptr;
char* pSFn = nullptr;
char* pReqId = nullptr;
char* pInterface = nullptr;
char* pOptions = nullptr;
int CopyCnt = 0;
unsigned char flLpdCopyCnt = 0;
int FontSize = 10;
int CmdFontSize = 0;
unsigned char flAsciiConvertNonPrintable = 0;
char* pMultiPrint = nullptr;

unsigned char flUseLpd = 0;
unsigned char flTray2 = 0;
unsigned char flDefaultPrinter = 0;

const char QueDbName[] = "que";
const char QueDefaultKey[] = " default";
