// Fax.cc - fax jobs and phonebooks.
#include "driver/Fax.h"

#include <cstring>

#include "common/Dbm.h"
#include "common/List.h"
#include "common/MemMgr.h"
#include "common/utils.h"
#include "driver/TtyJob.h"

static FaxInfo FaxInfoRec;
static FaxOptions FaxOptionsRec;
FaxInfo* pFaxInfo = &FaxInfoRec;
FaxOptions* pFaxOptions = &FaxOptionsRec;
FaxListItem* pFaxRecipient = nullptr;
int FaxRecipientWalk = 0;

DbTHandle* pPersonalPB = nullptr;
DbTHandle** pGlobalPBs = nullptr;
int GlobalPBCnt = 0;
DbTHandle* pCurPhonebook = nullptr;
char* pGrpUsrList = nullptr;

FaxEntry* CopyFaxInfo(const FaxEntry*) { return nullptr; }
FaxSendTime* CopyFaxSendTime(const FaxSendTime*) { return nullptr; }
FaxListItem* AddRecipientToList(const FaxListItem*) { return nullptr; }
void FreeFaxListItem(FaxListItem*) {}
FaxListItem* GetRecipientFromLList(const char*) { return nullptr; }
FaxListItem* GetFaxRecipient() { return nullptr; }
void StoreFaxInfo() {}
void ClearSenderInfo() {}
void ClearRecipientInfo() {}
void ClearFaxInfo() {}
int IsFaxJob() { return 0; }
void WriteFaxHeader(const char*, const char*) {}
std::string FaxSendTimeValue(const FaxSendTime*, long) { return ""; }
void GenFaxCoverPage() {}
void InjectPageSeperator() {}
std::string FaxCoverSheet(long) { return ""; }
std::string FaxPsString(const char* pText) { return pText ? pText : ""; }
int TranslateFaxOption(const char*) { return 0; }
int StartFaxJob() { return 0; }
void FaxAfterCopyCount() {}
const char* FaxUserName() { return ""; }
int IsValidPBName(const char*) { return 0; }
DbTHandle* OpenPersonalPB() { return nullptr; }
int OpenGlobalPBs() { return 0; }
void ClosePhonebooks() {}
DbTHandle* AddNewGlobalPB(const char*) { return nullptr; }
int IsGlobalPB(const DbTHandle*) { return 0; }
FaxEntry* ParsePBEntryData(FaxEntry*, const char*, const char*, int) { return nullptr; }
std::string PBRecordOwner(const char*, int) { return ""; }
std::string MakePBEntryText(const FaxEntry*, const char*) { return ""; }
FaxEntry* ReadPBEntry(DbTHandle*, const char*) { return nullptr; }
std::string CheckPBField(const char*, const char*) { return ""; }
int GetUserPBKeyName(char*, DbTHandle**, const char**) { return 0; }
std::string MakePBMemberKey(DbTHandle*, const char*) { return ""; }
int SaveRecipientToDb(DbTHandle*, const FaxListItem*) { return 0; }
int SaveGroupToDb(DbTHandle*, const char*, const char*) { return 0; }
int SaveGroupInfo(const char*) { return 0; }
int AddGroupMember(const char*) { return 0; }
int DeletePBRecord(DbTHandle*, const char*) { return 0; }
char* FindEntryNByType(DbTHandle*, int, int) { return nullptr; }
int AddPBEntryToRecipients(DbTHandle*, const char*, void (*)(const FaxListItem*)) { return 0; }
FaxListItem* AddOneOffRecipient(const char*, const char*) { return nullptr; }
int AddOneOffToDB(DbTHandle*, const FaxListItem*) { return 0; }
int SaveCurrentList(DbTHandle*, const char*) { return 0; }
int DeleteSavedList(DbTHandle*, int) { return 0; }
int LoadSavedList(DbTHandle*, const char*, void (*)(const FaxListItem*)) { return 0; }
char* EscapeSpaces(const char* pText) { return SaveStr("%s", pText ? pText : ""); }

// ---- fax dialog ----
