"""Rewrites a package archive so that its bytes depend only on the files it
holds: members sorted by path, every time set to one given moment, owner and
group 0, no compressor time stamp, no extra fields.

Usage: normalize_archive.py ARCHIVE EPOCH_SECONDS
"""
import gzip
import io
import sys
import tarfile
import time
import zipfile


def normalize_tar_gz(path, epoch):
    members = []
    with tarfile.open(path, "r:gz") as source:
        for member in source.getmembers():
            data = source.extractfile(member).read() if member.isfile() else None
            members.append((member, data))
    members.sort(key=lambda item: item[0].name)
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.USTAR_FORMAT) as target:
        for member, data in members:
            member.mtime = epoch
            member.uid = member.gid = 0
            member.uname = member.gname = "root"
            member.pax_headers = {}
            target.addfile(member, io.BytesIO(data) if data is not None else None)
    with open(path, "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=0, compresslevel=9) as packed:
            packed.write(buffer.getvalue())


def normalize_zip(path, epoch):
    with zipfile.ZipFile(path) as source:
        entries = [(info, source.read(info)) for info in source.infolist()]
    entries.sort(key=lambda item: item[0].filename)
    stamp = time.gmtime(max(epoch, 315532800))[:6]  # zip times start in 1980
    with zipfile.ZipFile(path, "w") as target:
        for info, data in entries:
            fresh = zipfile.ZipInfo(info.filename, date_time=stamp)
            fresh.external_attr = info.external_attr
            fresh.create_system = 3  # Unix, so that the modes above mean what they say
            fresh.compress_type = zipfile.ZIP_STORED if info.is_dir() else zipfile.ZIP_DEFLATED
            target.writestr(fresh, data, compresslevel=9)


def main(path, epoch):
    if path.endswith(".tar.gz"):
        normalize_tar_gz(path, int(epoch))
    elif path.endswith(".zip"):
        normalize_zip(path, int(epoch))
    else:
        sys.exit("normalize_archive.py: no rule for " + path)


if __name__ == "__main__":
    main(*sys.argv[1:])
