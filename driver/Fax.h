// Fax.h - fax jobs and phonebooks: the fax address record, the recipient
// list and its walk, the fax state the dialog fills, the fax lines of the
// job header, the cover sheet, and the phonebook stores (entries, groups,
// saved recipient lists, one-off recipients) in the record database.
#pragma once
#include <string>
#include <type_traits>

struct List;
struct DbTHandle;

// A fax address: a phonebook entry, a group, a recipient or the sender.
// Texts are never null once filled: an absent field is an empty text. In an
// entry read from a phonebook the texts point into the entry's own block.
struct FaxEntry {
  char* pKey;          // record key: "u" entry, "g" group, "o" one-off, then the name
  int Usage;           // how many saved lists name this one-off (.susg)
  char* pName;         // .snam; for a group its member keys, comma-separated (.sgen)
  char* pCompany;      // .scmp
  char* pFaxNumber;    // .sfxn
  char* pFaxMailbox;   // .sfxm
  char* pVoiceNumber;  // .svon
  char* pEmail;        // .seml
  char* pBillingCode;  // .sblc
  char* pDtmf;         // .sdtm
  int EntryType;       // .setp
};
static_assert(std::is_trivial_v<FaxEntry>);

// When a recipient's fax goes out.
struct FaxSendTime {
  unsigned char flScheduled;  // 1: send at the hour and minute below
  char* pHour;                // "1".."12"
  char* pMinute;              // "0".."59"
  unsigned char flPM;         // 1: afternoon
};
static_assert(std::is_trivial_v<FaxSendTime>);

// One recipient of the job (the recipient list holds copies of these).
struct FaxListItem {
  char* pKey;               // "o" and the name for a one-off, else the phonebook key
  FaxEntry* pEntry;         // the recipient's address (owned by the item)
  FaxSendTime* pSendTime;   // null: send at once
};
static_assert(std::is_trivial_v<FaxListItem>);

// The fax state of the process.
struct FaxInfo {
  FaxEntry Sender;                // the sender block of the cover sheet
  List* pRecipients;              // FaxListItem copies; null until the first is added
  unsigned char flIncSender;      // the cover sheet shows the sender
  unsigned char flIncRecipient;   // the cover sheet shows the recipient
  unsigned char flCoverSheet;     // a cover sheet is made
  char* pCoverNote;               // the note, lines separated by line feeds
  unsigned char flReserved;       // cleared with the rest
};
static_assert(std::is_trivial_v<FaxInfo>);

// Fax options of the job.
struct FaxOptions {
  char* pDialPrefix;  // dialled before every number (dialog field udp)
  char* pCreditCard;  // billing text of the job (dialog field ucc)
  char* pReserved;
};
static_assert(std::is_trivial_v<FaxOptions>);

// Never null: both records are module-level and start zero-filled.
extern FaxInfo* pFaxInfo;
extern FaxOptions* pFaxOptions;
// The recipient being sent, and how many GetFaxRecipient calls walked.
extern FaxListItem* pFaxRecipient;
extern int FaxRecipientWalk;

// ------------------------------------------------------------- fax job data

// A new copy of the address (GetMem): every text copied (null stays null),
// the entry type copied, usage 0. Null for a null record or without memory.
FaxEntry* CopyFaxInfo(const FaxEntry* pEntry);

// A new copy of a send time (texts copied), or null for null.
FaxSendTime* CopyFaxSendTime(const FaxSendTime* pTime);

// Adds a copy of the item to the recipient list (created on first use);
// the list's copy owns pItem's entry, send time and key from then on. The
// list's copy, or 0 when an item with the same key is in the list already
// (pItem's parts then stay the caller's).
FaxListItem* AddRecipientToList(const FaxListItem* pItem);

// Frees an item's key, entry and send time (not the item itself).
void FreeFaxListItem(FaxListItem* pItem);

// The item of the recipient list whose key is pKey, or null.
FaxListItem* GetRecipientFromLList(const char* pKey);

// The next recipient: the first on the first call, then one further on each
// call; null after the last. It also becomes pFaxRecipient.
FaxListItem* GetFaxRecipient();

// Frees the sender's texts and forgets them.
void ForgetFaxSender();

// Frees every recipient and forgets the list and the walk.
void ForgetFaxRecipients();

// 1 when the job's JobType choice is Fax.
int IsFaxJob();

// The fax lines of the job header for the current recipient (the driver
// templates KVFaxJobOwner, KVFaxJobName, KVFaxCreditCard, KVFaxSendTime,
// KVFaxDestination, each filled with one value in double quotes) appended
// to the job feature code. A template that is not a format of exactly one
// %s is left out with a warning; quotes, CR and LF are taken out of values.
void WriteFaxHeader(const char* pOwner, const char* pJobName);

// The send-time value "YYYYMMDDhhmm00" for today (the local date of Now)
// with the recipient's hour and minute: 12 AM is hour 0, 12 PM hour 12,
// other PM hours add 12. Empty when the time is not scheduled or its hour
// (1..12) or minute (0..59) is not a number in range.
std::string FaxSendTimeValue(const FaxSendTime* pTime, long Now);

// The cover sheet for the current recipient appended to the job feature
// code, or only the page separator when no cover sheet is wanted.
void GenFaxCoverPage();

// Appends "%%PageTrailer\n\n" to the job feature code.
void InjectPageSeperator();

// The cover sheet program for the current state as a text (what
// GenFaxCoverPage appends). Now: the time whose local date and time it shows.
std::string FaxCoverSheet(long Now);

// --------------------------------------------------- the fax job pipeline

// -o words of the fax: "FaxTo=<name>" (an entry or group of the user's own
// phonebook) and "FaxNumber=<number>" (a recipient typed by hand); each may
// be given several times. 1 when pText was one of them (stored for
// StartFaxJob), 0 otherwise.
int TranslateFaxOption(const char* pText);

// Before the first fax job: the recipients named with -o join the recipient
// list and the first recipient becomes current. 1 when there is one.
int StartFaxJob();

// The copy count (already written) is followed by the cover sheet of the
// current recipient; without a recipient message 20/121 ends the program.
void FaxAfterCopyCount();

// Hands the job over (pHandOff: 0 delivered) for the current recipient and,
// while deliveries succeed, builds the headers (pGenHeaders) and hands the
// job over for each further recipient. A failed delivery ends the walk and
// names the recipients not sent. The result of the last hand-off.
int FaxHandOff(int (*pHandOff)(), void (*pGenHeaders)());

// ---------------------------------------------------------------- phonebooks

// The phonebooks of the user (personal) and of everyone (global, one per
// "<tool>/db/phonebook/<name>.xdb"), and the one being browsed.
extern DbTHandle* pPersonalPB;
extern DbTHandle** pGlobalPBs;
extern int GlobalPBCnt;
extern DbTHandle* pCurPhonebook;

// Members of the group being edited: a comma list of member keys, sorted
// (GetMem; null when empty).
extern char* pGrpUsrList;

// Record kinds for FindEntryNByType.
enum {
  PBKindEntry = 1,    // "u"
  PBKindGroup = 2,    // "g"
  PBKindList = 4,     // "l"
  PBKindOneOff = 8,   // "o"
};

// The user's name from the real user id (the password database; the number
// when it has none), in a static buffer.
const char* FaxUserName();

// 1 when pName is a valid phonebook name: 1 to 40 letters, digits, '-' or
// '_'.
int IsValidPBName(const char* pName);

// The personal phonebook, opened on first use: "phonebook/user/<user>";
// the directory db/phonebook/user is made (mode 1777) when missing. Null
// after a message when it cannot be made.
DbTHandle* OpenPersonalPB();

// Opens every global phonebook (sorted by name) into pGlobalPBs. Returns
// GlobalPBCnt.
int OpenGlobalPBs();

// Closes every phonebook and forgets them.
void ClosePhonebooks();

// Creates the global phonebook pName (IsValidPBName) as a new empty file
// (never replacing one) and opens it. Its handle, or null after a message
// (bad name, exists already, cannot be created).
DbTHandle* AddNewGlobalPB(const char* pName);

// 1 when pPB is a global phonebook (not the user's own).
int IsGlobalPB(const DbTHandle* pPB);

// The entry of a record text: a new FaxEntry in one block (or pBlock,
// cleared and reused when it is big enough) holding the key and a copy of
// the text. Lines end at LF or CR (at most 100 are read); a start tag of the
// first ten of FaxDBKeyWords takes the next line as its value, other start
// tags are skipped to their end tag; a value line missing between start and
// end tag leaves the field empty. Null for an empty text, a length of 0 or
// no key.
FaxEntry* ParsePBEntryData(FaxEntry* pBlock, const char* pKey, const char* pText, int Length);

// The owner recorded in a shared record text (empty when none).
std::string PBRecordOwner(const char* pText, int Length);

// The record text of an entry (all fields, usage and type), with an owner
// line when pOwner is not null.
std::string MakePBEntryText(const FaxEntry* pEntry, const char* pOwner);

// The entry pKey of the phonebook (GetMem, one block: free with PutMem),
// or null when absent. A record that cannot be read is reported with its
// key and phonebook.
FaxEntry* ReadPBEntry(DbTHandle* pPB, const char* pKey);

// A message when a field text cannot be stored (a line end, or a text that
// reads as a tag), else empty. pWhat names the field for the message.
std::string CheckPBField(const char* pText, const char* pWhat);

// A cross-phonebook member "u<path>name": the key is rewritten in place to
// "u" and the name, *ppPath (when given) gets the path (a static buffer) and
// *ppPB the phonebook: 0 with the personal phonebook, 1 with the global one
// whose path matches, 0 and null when none matches. A plain key stays as
// it is: 0, null phonebook and null path.
int GetUserPBKeyName(char* pKey, DbTHandle** ppPB, const char** ppPath);

// The cross-phonebook member key of entry pName in phonebook pPB, with ','
// '<' and '>' left out of the name.
std::string MakePBMemberKey(DbTHandle* pPB, const char* pName);

// Shows the messages of refused phonebook changes (saving, deleting, a new
// shared phonebook) through pShow as well as on standard error; the fax
// dialog sets it, null stops it.
void SetFaxRefusalShow(void (*pShow)(const char*));
// A phonebook change refused: a warning, and the message shown where
// SetFaxRefusalShow says.
__attribute__((format(printf, 1, 2))) void FaxRefuse(const char* pFormat, ...);
// The tool directory's record database directory.
std::string DbDir();
// Stores a record text and archives the phonebook. 1/0 after a message.
int PutPBRecord(DbTHandle* pPB, const char* pKey, const std::string& Text);

// Writes the item's entry under its key and archives the database. In a
// global phonebook the record carries its owner, and a record of another
// owner is refused. 1 on success; 0 after a message (a field that cannot be
// stored, another user's entry, a write error).
int SaveRecipientToDb(DbTHandle* pPB, const FaxListItem* pItem);

// Stores the group record "g<name>" with the member keys pText (comma
// list). 1/0 as SaveRecipientToDb.
int SaveGroupToDb(DbTHandle* pPB, const char* pName, const char* pText);

// Stores the group being edited (pGrpUsrList) in the current phonebook; an
// empty member list deletes the group. 1/0.
int SaveGroupInfo(const char* pName);

// Adds a member key to pGrpUsrList unless there; the list stays sorted.
// 1 when added.
int AddGroupMember(const char* pMemberKey);

// Removes a record (entry, group, list) from the phonebook and archives it;
// in a global phonebook only the owner may. 1 when removed, 0 after a
// message.
int DeletePBRecord(DbTHandle* pPB, const char* pKey);

// The key of the n-th record (from 1) whose kind is in Kinds (PBKind bits),
// a new text (GetMem), or null.
char* FindEntryNByType(DbTHandle* pPB, int n, int Kinds);

// Adds the record pKey of pPB to the recipient list: a group adds each of
// its members (read from their own phonebooks; members that cannot be read
// are skipped, an entry reached twice is added once). Each new item is
// passed to pShow (when given). The number of recipients added.
int AddPBEntryToRecipients(DbTHandle* pPB, const char* pKey, void (*pShow)(const FaxListItem*));

// Adds a recipient typed by hand (key "o" and the name). The list's copy,
// or null (a duplicate, a field that cannot be stored).
FaxListItem* AddOneOffRecipient(const char* pName, const char* pFaxNumber);

// Stores the one-off recipient as a record of pPB with its usage raised by
// one (its key's first character becomes "o"). 1/0.
int AddOneOffToDB(DbTHandle* pPB, const FaxListItem* pItem);

// Saves the recipient list as the saved list "l<name>" of pPB; recipients
// that are not records of pPB are stored as one-offs. 1/0.
int SaveCurrentList(DbTHandle* pPB, const char* pName);

// Deletes the n-th saved list of pPB: each one-off it names loses one use
// (and its record when that was the last); then the list goes. 1/0.
int DeleteSavedList(DbTHandle* pPB, int n);

// Empties the recipient list and fills it from the saved list "l<name>" of
// pPB. The number of recipients added.
int LoadSavedList(DbTHandle* pPB, const char* pName, void (*pShow)(const FaxListItem*));

// A new text (GetMem) with a backslash before each blank.
char* EscapeSpaces(const char* pText);

// ---- fax dialog ----
// The fax window (fswin, first id 10) with its tabs Fax, Phonebook, Cover
// Page and Options, the entry editor (fsewin, 100), the saved-list window
// (fsrlwin, 200) and the new shared phonebook window (ngpbw, 206); every
// event goes to FaxEventHandler.
#include <vector>

struct XmtEvent;

// Set in the phonebook editor run alone (-FP): OK and Cancel end the program.
extern unsigned char flPBOnlyMode;

// Copies the dialog's fields into the fax state (objects isi, cn, cc, cf,
// cv, ce, ci, udp, ucc). Objects that do not exist read as empty.
void StoreFaxInfo();

// Forgets the sender and empties the dialog's sender and note fields.
void ClearSenderInfo();

// Frees every recipient, empties the dialog lists fl and fsdl and forgets
// the list.
void ClearRecipientInfo();

// Both of the above, the options and the other dialog fields.
void ClearFaxInfo();

// The cover sheet toggles of the fax window (isi, iri), where it exists,
// into the fax state: the dialog's choices win over the stored flags.
void FaxCoverChoices();

// pTemplate with each "%s" replaced by the next text of catalogue set Set
// (from text 1; a missing text shows its key) escaped as one argument of a
// description, each "%x" by the next of Extra as it is, "%%" by "%".
std::string FaxFillTemplate(const char* pTemplate, int Set, const std::vector<std::string>& Extra);
// Items escaped and joined with commas: the text of an L(...) list.
std::string FaxDescList(const std::vector<std::string>& Items);
// The description of window 0 fswin, 1 fsewin, 2 fsrlwin, 3 ngpbw.
std::string GenFaxDesc(int Window);
// Makes the four windows once (under the main window) and opens the
// phonebooks.
void GenFaxGui();
// The print dialog's fax button: makes the windows when needed, fills and
// shows the fax window.
void ShowFaxWindow();
// 1 when the fax data lets a fax job go: at least one recipient.
int FaxDataComplete();
void FaxEventHandler(XmtEvent* pEvent);
// Runs the fax window alone as the phonebook editor on the phonebook pName
// (null: the personal one); ends the program (0 without a display).
[[noreturn]] void RunFaxPBGui(const char* pName);
// Runs the formats of the window, fills its lists and sets the option
// controls from the PPD fax features.
void InitFaxWindow();
// Selects the Phonebook tab after the next event.
void DoSetFaxTab();

// "%-20s%-20s" of the entry's name and fax number: a line of fl and fsdl.
std::string FaxRecipientLine(const FaxEntry* pEntry);
// The line of a phonebook key in fspl and fgl: "[name]" for a group,
// "<book>name" for a member in another phonebook, else the entry's name.
std::string PBKeyLabel(DbTHandle* pPB, const char* pKey);
void UpdatePBListUI(DbTHandle* pPB, const char* pList, const std::vector<std::string>& Keys);
// Lists the entries and groups of pPB in fspl.
void InitPhoneBookInfo(DbTHandle* pPB);
// The phonebook chooser fspb: item 1 the personal phonebook, then the
// global ones.
void CreateNewPBListWidget();
void InitPhonebookList();
// Item n of fspb becomes the current phonebook (0: none) and is listed.
void OpenSpecifiedPhonebook(int n);
// Selects the current phonebook in fspb.
void SetPBToCurrent();
// The details of the entry or group pKey in fste.
void DisplayUserInfo(const char* pKey);
// The entry or group selected in fspl opens in the editor.
void ModifyDBEntry();
// The editor's entry stored in the current phonebook (a blank name is
// refused with message 30/45); 1 when stored.
int SaveRecipientInfo();
// A phonebook key added to the recipients (shown in fl and fsdl) or, while
// a group is edited, to its members.
void AddPhoneBookEntryToList(const char* pKey, int EditingGroup);
// Replaces the recipients by saved list n of fbl (1: "--- New ---", none).
void AddListMembersToFaxList(DbTHandle* pPB, const char* pList, int n);
// The record of the sender defaults in "pb": the first line of the old
// record pOld (".num 0" without one), then ".name", ".company", ".fax",
// ".voice", ".email" lines for the non-empty Values (cn cc cf cv ce).
std::string FaxSenderRecord(const char* pOld, const std::string Values[5]);
// The sender fields stored under the real user's name in "pb"; 1/0.
int SaveDefaultCover();
