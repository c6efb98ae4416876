// Option.h - the driver configuration of a printer model: the keyword items
// of its record in the English printer catalogue, read into one record per
// process, and the dialog and banner options applied at start-up.
#pragma once
#include <type_traits>

// The keyword vocabulary of a driver configuration record. A keyword's
// number is its 1-based position in this list (FindToken).
extern const char UnixModsList[];

// Keyword numbers that the readers need by number.
enum {
  UnixModsUEL = 21,             // last keyword GetPPDModelValue refuses
  UnixModsFirstCodeValue = 23,  // IconInstOptHCF: first one it gives out
  UnixModsKeywordCnt = 85,
};

// One text per keyword of UnixModsList, in list order, with one reserved
// field after UEL that no keyword fills. A field is null when the record has
// no such item. The texts are GetMem copies owned by the record.
struct UnixMods {
  char* Model;          // printer model text for banners and dialogs
  char* ModelName;      // stored only
  char* AppSocket;      // stored only
  char* PSW;            // set: every header starts with a PJL job and switch
  char* BSF;            // stored only
  char* Key;            // stored only
  char* JobOwner;       // stored only
  char* JobName;        // stored only
  char* LprQue;         // default queue on the printer's LPD server
  char* BannerAtEnd;    // set: a wanted banner goes at the end
  char* NumCopies;      // PJLQTY..., True/TRUE..., OPB...: how copies are asked
  char* DuplexList;     // Duplex choices that mean two-sided
  char* StapleList;     // BRStaple choices that mean stapling
  char* Collator;       // copy limit, blank, the OutputBin choices that collate
  char* Offset;         // stored only (offset stacking reads OffSet)
  char* Account;        // accounting template; "%a2" in it: PJL accounting
  char* JobTypeSecure;  // stored only
  char* JobTypeDelay;   // stored only
  char* KVAUpgrade;     // stored only
  char* Hide;           // fixed, hidden feature settings
  char* UEL;            // universal exit language string
  char* Reserved;       // filled by no keyword
  char* Picture;        // picture page of the graphical dialog
  char* IconInstOptHCF;
  char* IconInstOptFax;
  char* IconInstOptFinisher;
  char* IconInstOptDuplex;
  char* IconInstOptMailbox;
  char* IconInstOptEnvTray;
  char* IconInstOptExtraTray1;
  char* IconInstOptExtraTray2;
  char* IconInstOptExtraTrays;
  char* IconInstOptMBF;
  char* IconJobType;
  char* IconResolution;
  char* IconDuplex;
  char* IconMediaType;
  char* IconMediaColor;
  char* IconCoverType;
  char* IconCoverColor;
  char* IconJog;
  char* IconDraft;
  char* IconBanner;
  char* IconStapling;
  char* IconCollate;
  char* IconInterleave;
  char* IconHolePunch;
  char* IconFoldOptions;
  char* PJLFeatureList;       // PPD features whose code goes into the PJL part
  char* PrePJLFeatureList;    // code values opening the PJL part
  char* PostPJLFeatureList;   // code values closing the PJL part
  char* HeadFeatureList;      // PPD features of the PostScript header comments
  char* PreHeadFeatureList;   // code values before the header features
  char* PostHeadFeatureList;  // code values after the header features
  char* PreFeatureList;       // code values before the setup features
  char* PostFeatureList;      // code values after the setup features
  char* OffSet;               // Jog choices that mean offset stacking
  char* KVFaxCreditCard;      // fax header templates, one %s each
  char* KVFaxJobOwner;
  char* KVFaxJobName;
  char* KVFaxSendTime;
  char* KVFaxDestination;
  char* PPDKeyMods;            // model-specific translation keys
  char* PrePJLUICode;          // code after the header's first comment lines
  char* PreHdrUICode;          // code after %%BeginSetup
  char* PreBodyUICode;         // code after %%EndSetup
  char* OptionHideList;        // comma list of features never shown
  char* DisableCustomBanner;   // set: no banner page
  char* ProcessConstraints;    // restricted features whose constraints count
  char* SecurePwdFmt;          // password entry format, graphical dialog
  char* TtySecurePwdFmt;       // password entry format, text dialog
  char* ProofPwdUI;            // set: proof jobs ask for a password
  char* PostJobCode;           // code after each document
  char* EndOfLPDJobCode;       // code once at the end of the data file
  char* EndOfLocalDeviceCode;  // code for a locally attached device
  char* BPDefInpSlotUI;        // FALSE...: banner copies keep their own choices
  char* BPIgnoreUIList;        // extra features left out of banner headers
  char* SecurePwdLenRange;     // allowed password lengths
  char* ControlFileOrder;      // order of the spooler control file lines
  char* CustomPaperMinMax;     // ",%f,%f,%f,%f,": enables custom paper
  char* CustomPaperFormat;     // PostScript for the custom size, two %s
  char* ValidateCPapSizes;     // model name for the width/height check
  char* CopyCountFormat;       // copy count entry format, graphical dialog
  char* TtyCopyCountFormat;    // copy count entry format, text dialog
  char* PSFontList;            // set: text printing may use the PPD's fonts
  char* JobAccountingFormat;   // entry format of the accounting fields
};
static_assert(std::is_trivial_v<UnixMods>);
static_assert(sizeof(UnixMods) == (UnixModsKeywordCnt + 1) * sizeof(char*));

// The driver configuration record of this process (the one FetchUnixMods
// fills); its fields are all null until the first fetch.
extern UnixMods* pModelUMods;

// Reads the record of the model whose PPD file is pPpdPath (any directory;
// the key is the file name without directory and extension) from the
// English printer catalogue into the process's record and returns it. Every
// call first clears all fields. A missing database, record, PPD name or item
// leaves the fields null; it never fails otherwise.
UnixMods* FetchUnixMods(const char* pPpdPath);

// A new copy (GetMem; the caller frees it) of the value of keyword pKeyword
// when it is one of IconInstOptHCF .. JobAccountingFormat and set; null for
// the keywords Model .. UEL, for unknown names and unset values.
char* GetPPDModelValue(const char* pKeyword);

// A new copy (GetMem) of the value of any item pName in the record of the
// current PPD file (pPpdFileName), leading blanks, tabs and line feeds
// skipped; null when the record or the item is absent.
char* FetchUnixModItem(const char* pName);

// Applies the relay, banner and dialog options to the run flags: relay
// turns feature code off; banner option 0 clears the banner, 1 keeps the
// configured wish, 2 turns it on; dialog option 0 clears the dialog flag,
// 1 keeps it, 2 sets it.
void SetDriverConfiguration();
