#pragma once
// The program's shared globals and the maker's web site. Globals live for the whole run and start as
// false, 0, the empty text or null; they are read and written only on the GUI thread (workers are
// cooperative threads on that thread). The rest of the shared functions live beside them:
// CodeFingerprint.h (fingerprints and names), WriteToken.h (the database write token and connecting
// with retries), SaveData.h (the background settings writer).
#include "FolderItem.h"

#include <QString>
#include <cstdint>

namespace Code {

inline QString AppName;          // "Corvanite"
inline QString AppNameLower;     // "corvanite"
inline platform::FolderItemPtr AppDataFolder;
inline QString MessageFileURL;
inline QString HelpPage;
inline QString HomePage;
inline platform::FolderItemPtr fGlobalDB;  // "Corvanite.sdb" beside the program
inline bool FirstRun = false;
inline bool UpdateFetched = false;
inline bool GotMessage = false;
inline int32_t VantorelMessageID = 0;

// The maker's web site: "http://" + host, no trailing slash. The host can be changed (tests).
QString WebSite();
void SetMakerHost(const QString& host);

// Puts every global back to its start value, the write token's included (tests).
void ResetForTesting();

}  // namespace Code
