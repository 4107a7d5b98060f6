#pragma once
// The sample's PC account screens in the front-end bundle: the login
// choice, the login form, the account form, the name-taken choice and the
// forgotten account form, each with its numbered widget rows.
#include "files/writers/BundleWriter.h"
#include "frontend/engine/writers/LanguageFileWriter.h"

#include <vector>

namespace SampleData {

// One of "FEPCOnlineLoginSelection.fng", "FEPCOnlineLogin.fng",
// "FEPCOnlineCreateAccount.fng", "FEPCOnlineAccountTaken.fng" or
// "FEPCOnlineForgotAccount.fng" (empty for any other name).
FileWriters::Bytes AccountPackage(const char* name);
void AddAccountPackages(FileWriters::BundleWriter& bundle);
// The strings with the account screens' captions and the login's dialogs,
// titles and error texts added.
std::vector<FEWriters::LanguageString> WithAccountTexts(std::vector<FEWriters::LanguageString> strings);

} // namespace SampleData
