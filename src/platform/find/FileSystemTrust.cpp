#include "FileSystemTrust.h"

#include <algorithm>
#include <iterator>

namespace {

struct FileSystemType {
  unsigned long magic;
  const char* name;  // for the reader
};

// Directories on these are validated by their change time at every walk: a watch would stay
// silent about a change made on the server, by another node or by the FUSE daemon.
constexpr FileSystemType kChangesUnseenByWatches[] = {
    {0x65735546, "fuse (sshfs, rclone, mergerfs, bindfs, virtiofs, ...)"},
    {0x00006969, "nfs"},
    {0x0000517B, "smb"},
    {0xFF534D42, "cifs"},
    {0xFE534D42, "smb2"},
    {0x01021997, "9p"},
    {0x00C36400, "ceph"},
    {0x5346414F, "afs (OpenAFS)"},
    {0x6B414653, "kafs"},
    {0x73757245, "coda"},
    {0x0000564C, "ncp"},
    {0x7461636F, "ocfs2"},
    {0x01161970, "gfs2"},
    {0x0BD00BD0, "lustre"},
    {0x47504653, "gpfs"},
    {0x20030528, "orangefs"},
    {0x19830326, "beegfs"},
    {0x786F4256, "vboxsf"},
};

}  // namespace

bool WatchesSeeEveryChange(long type) {
  const auto magic = static_cast<unsigned long>(type) & 0xFFFFFFFFul;
  return std::none_of(std::begin(kChangesUnseenByWatches), std::end(kChangesUnseenByWatches),
                      [magic](const FileSystemType& unseen) { return unseen.magic == magic; });
}
