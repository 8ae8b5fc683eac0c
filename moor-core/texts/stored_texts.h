#pragma once

// Every user text that one run can store and a later run can show again (job errors, event
// reasons in job logs, notices), as named Russian/English pairs in `moor::texts`. A message that
// may be stored must be built from one of these constants: the stored text table lists the same
// constants, so `localize_text` can show the stored text in the other language later.
//
// Names follow the English side: "k", then its words in CamelCase without "a", "an", "the" and
// without placeholders, at most eight words ("Could not open the SFTP folder" is
// kCouldNotOpenSftpFolder). A trailing "…" adds "Ellipsis", an upper-case heading adds
// "Heading", a text that continues another one ("· skipped {}") ends in "Suffix". Grep the
// headers for the English text to find a constant.

#include "moor-core/texts/app_texts.h"
#include "moor-core/texts/archive_texts.h"
#include "moor-core/texts/database_texts.h"
#include "moor-core/texts/job_texts.h"
#include "moor-core/texts/kubernetes_texts.h"
#include "moor-core/texts/project_texts.h"
#include "moor-core/texts/remote_texts.h"
#include "moor-core/texts/s3_texts.h"
#include "moor-core/texts/update_texts.h"
#include "moor-core/texts/web_texts.h"
