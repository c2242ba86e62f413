// The boxes of HEIF and AVIF files (ISO base media): just enough of them
// to find the Exif block without reading the coded image.
#ifndef FOLVANE_ENGINE_HEIFBOXES_H
#define FOLVANE_ENGINE_HEIFBOXES_H

#include <QByteArray>

// Whether the first bytes of a file are the ftyp box of a HEIF or AVIF
// file.
bool isHeifFamily(const QByteArray &head);

// The TIFF structure of the file's Exif item (what follows its header
// offset), read through fd from the meta box's item table; empty when the
// file has none or its boxes are damaged. head is the file's start,
// already read; fileSize its size.
QByteArray heifExifTiff(int fd, const QByteArray &head, qint64 fileSize);

#endif
