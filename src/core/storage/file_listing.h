#pragma once

// Listing a folder: the project files, templates and ballot scans it holds, in the order the
// windows and the count show them, and the checks that every scan can be named and read.

#include <QString>
#include <QStringList>
#include <optional>

#include "core/base/runtime_error.h"

namespace votarel {

// Names of the regular files in folder whose name ends in suffix (any letter case),
// sorted by name in ascending ordinal order: "项目AA.qzc" comes before "项目Z.qzc".
// A missing or unreadable folder gives an empty list.
QStringList listFilesBySuffix(const QString& folder, const QString& suffix);

// Whether a name names a file inside a folder: not empty, no path separator, not "." or "..".
bool isPlainFileName(const QString& name);

// The ballot images of a folder: names ending in ".bmp" or ".jpg" in any letter case
// (scanners write ".JPG"), sorted by name ignoring case, ties broken by ordinal order.
// A name whose bytes are not in the system's file-name encoding (one copied from a machine
// that writes GBK names) is listed too, with U+FFFD for the bytes it could not read, and so
// is an entry under such a name that is not a file (a pipe, a device, a socket, a link that
// leads nowhere): no ballot is ever left out unseen, and ballotFileNamesProblem() and
// ballotEntriesProblem() refuse to count them. A folder that cannot be read to its end fails
// with its error (70 refused, 76 missing, 57 a device error) naming the folder: a part of
// a folder is never taken for all of it.
Outcome<QStringList> listBallotFiles(const QString& folder);

// Why the entries under these names in folder cannot be counted (see listBallotFiles), or
// nullopt. The message says how many there are and names the first with what it is.
std::optional<QString> ballotEntriesProblem(const QString& folder, const QStringList& names);

// Whether writing path would put a file among the ballot images of folder: a name of a
// ballot image inside it (also by another path to the same folder), or any path to one of
// its images (a link). Such a file would replace a scan, or be counted as one.
bool wouldWriteBallotFile(const QString& path, const QString& folder);

// One look at a file: whether its name is a link, and when what it names was last written
// (milliseconds since the epoch). nullopt when there is nothing under the name.
struct FileStamp {
    bool link = false;
    qint64 modifiedMs = 0;
};
std::optional<FileStamp> fileStamp(const QString& path);

// Fault injection for tests, standing for a folder on a failing device: the next listing
// reads this many entries, then fails with the error code; nullopt lifts it.
struct ListingFault {
    int entriesBeforeFailure = 0;
    int error = 0;  // an errno value
};
void setListingFaultForTesting(std::optional<ListingFault> fault);

// Why ballot files under these names cannot be counted, or nullopt: a name that could not be
// read (see listBallotFiles), a character GBK cannot hold (the run log is GBK), or a comma,
// tab, line feed or carriage return (the log's ballot lines, the decision file and the
// records file split on them).
// The message says how many names are affected and gives the first as an example.
std::optional<QString> ballotFileNamesProblem(const QStringList& names);

}  // namespace votarel
