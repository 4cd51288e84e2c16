/*
 * Builds the manual page in man(7) markup from option_table. A fixed head, with the version filled
 * in, comes first. Then comes one .TP entry per row: rows shown by -help first, then the rest
 * under their own subsection, each group in table order. Each entry holds the row's forms and its
 * help sentence, plus a longer note from kNotes when one is keyed by the row's long name. All text
 * taken from rows and notes passes through roff_escape; the fixed head and tail are already roff
 * markup.
 */
#include "driver/options/man_page.h"

#include <cstring>

#include "driver/options/option_table.h"
#include "settings/settings.h"

namespace {

// More than the one-line help text says, for the options where users need it.
struct option_note {
  // Matched against option_row::long_name, so it is written without dashes.
  const char* long_name;
  const char* text;
};

// note_for takes the first match, so a repeated key is never used, and a key that no row has is
// never printed.
constexpr option_note kNotes[] = {
    {"output",
     "The name - writes the image to standard output, as happens when no output file is named."},
    {"input-charset",
     "Known names include iso8859-1 (the default), the cp and koi8-r code pages, and utf-8 (or utf8), "
     "which decodes whole UTF-8 sequences for Joliet names; characters beyond the basic multilingual "
     "plane and invalid sequences become '_'. Rock Ridge names keep the bytes of the source names. "
     "Any other name is read as a mapping file of hexadecimal code and Unicode pairs."},
    {"output-charset", "Defaults to the input charset; with utf-8 Rock Ridge names keep the source bytes."},
    {"jcharset", "As -input-charset, and switches Joliet on; -jcharset utf-8 is the usual choice on Linux."},
    {"joliet-long", "Names are cut at a whole character, never inside a multi-byte sequence."},
    {"ldots",
     "The same as -allow-leading-dots: ISO 9660 names may begin with a period, as configuration-drive "
     "images of cloud tooling expect."},
    {"isohybrid-gpt-basdat",
     "The GPT's primary header is at 512-byte block 1, its backup in the last block of the image (padded for "
     "it); basic data partitions cover the ISO 9660 data and an EFI system partition the first UEFI boot image "
     "of the tree. The MBR keeps its boot code and becomes protective (type 0xEE from block 1, active when "
     "there is boot code)."},
    {"isohybrid-apm-hfsplus",
     "Entries: the map, EFI (the UEFI boot image) and HFSPLUS_Hybrid (the ISO 9660 data, in two pieces around "
     "an EFI image of the tree); 512-byte blocks, "
     "2048-byte blocks next to a GPT."},
    {"append_partition",
     "FILE is appended after the ISO 9660 data, padded to whole sectors. TYPE is a byte (0xef) for the MBR, or "
     "a GUID (or a byte) for the GPT when the image has one; a GUID is written with hyphens or as its 16 bytes in "
     "on-disc order (32 hex digits). Missing, empty and directory files, a number "
     "given twice and other types are refused."},
    {"appended_part_as_gpt", "The MBR then is protective; the ISO 9660 data is a basic data partition."},
    {"efi-boot",
     "With the argument --interval:appended_partition_N:all:: the entry points at appended partition N "
     "instead of a file of the tree."},
    {"partition_offset",
     "Partition 1 then holds an ISO 9660 file system of its own (descriptors at its sector 16, path tables and "
     "directories counting from its start) over the same file data, so that the partition mounts with the full "
     "tree. Not with -udf, nor with a GPT partition for the EFI boot image of the tree."},
    {"grub2-mbr",
     "Its first 432 bytes become the MBR's boot code, with the 512-byte block of the BIOS boot image plus 4 "
     "at byte 432."},
    {"grub2-boot-info",
     "Byte 2548 of the image's copy gets the image's own 512-byte block address plus 5; the source file is "
     "never written."},
    {"iso_mbr_part_type", "A byte sets the MBR partition type, a GUID the GPT partition type."},
    {"chrp-boot",
     "The partition starts at block 0, so that CHRP PowerPC firmware finds the ISO 9660 file system in it. It "
     "goes with -hfs (the Apple partition map leaves the MBR's partition table free) and -prep-boot (its "
     "entries follow, at most three); refused with -isohybrid-mbr, the other partition tables, -G and -B."},
    {"auto",
     "FILE is a file of the HFS root folder (its Unix or HFS name, case aside), at most 15 characters: its name "
     "goes into the startup program field of the HFS boot blocks, which QuickTime's AutoStart opens when the "
     "disc is mounted. Any other name ends the run."},
    {"boot-hfs-file",
     "The first 1024 bytes of FILE become the HFS boot blocks (with -auto, only the startup program's name "
     "changes); FILE must be a regular file of at least 1024 bytes starting with the signature LK. Also "
     "switches -part on."},
    {"icon-position",
     "Folders keep their Finder window too: rectangle, view and scroll position go into the HFS catalog."},
    {"checksum_algorithm_iso",
     "LIST is a comma-separated list of md5, sha1, sha256 and sha512; other names are refused. quorvel writes "
     "no jigdo output, so the option changes nothing else."},
};

// Linear search. A letter-only row has a null long name and gets no note.
const char* note_for(const char* long_name) {
  if (long_name == nullptr) return nullptr;
  for (const option_note& note : kNotes) {
    if (std::strcmp(note.long_name, long_name) == 0) return note.text;
  }
  return nullptr;
}

// One form of a row, bold option and italic argument name.
std::string form(const option_row& row, bool letter) {
  // \fB switches to bold and \fR back to roman; \fI below gives italic.
  std::string text = "\\fB";
  if (letter) {
    // \- is the roff minus sign, so the form copies and searches as typed.
    text += "\\-";
    text += row.letter;
  } else {
    text += row.dash == DASH_TWO ? "\\-\\-" : "\\-";
    text += roff_escape(row.long_name);
  }
  text += "\\fR";
  if (row.arg_name != nullptr) {
    // A letter form with an optional argument joins the argument directly, as getopt takes an
    // optional short argument only when attached. Long forms always get a space.
    if (!letter || row.arg_kind != optional_argument) text += ' ';
    text += "\\fI" + roff_escape(row.arg_name) + "\\fR";
  }
  return text;
}

// A row with letter o, long name output, arg_name FILE and a required argument gets the tag line
// "\fB\-o\fR \fIFILE\fR, \fB\-output\fR \fIFILE\fR". The help sentence follows on the next line,
// then the note if there is one.
std::string option_entry(const option_row& row) {
  std::string forms;
  if (row.letter != 0) forms += form(row, true);
  // The letter form comes first; ", " is added only when a letter form is already there.
  if (row.long_name != nullptr) forms += (forms.empty() ? "" : ", ") + form(row, false);
  std::string help = row.help != nullptr ? row.help : "";
  // Adds a closing full stop, so "Set Application ID" becomes "Set Application ID.". Alias rows
  // with null help keep an empty line.
  if (!help.empty() && help.back() != '.') help += '.';
  // Forms were escaped piece by piece in form, so only the help sentence is escaped here.
  std::string text = ".TP\n" + forms + "\n" + roff_escape(help) + "\n";
  if (const char* note = note_for(row.long_name)) text += roff_escape(note) + "\n";
  return text;
}

// Already roff markup, so it is not escaped; man_page_text replaces @VERSION@.
constexpr const char* kHead = R"(.TH QUORVEL 1 "" "@VERSION@" "User Commands"
.SH NAME
quorvel \- build ISO 9660 CD and DVD images with Rock Ridge, Joliet, El Torito and UDF
.SH SYNOPSIS
.B quorvel
[\fIoptions\fR] \fIpathspec\fR...
.SH DESCRIPTION
.B quorvel
builds a CD or DVD file-system image from one or more trees of ordinary files.
Each \fIpathspec\fR names a file or directory to put into the image; with
\fB\-graft\-points\fR it may be written \fIpath/in/image\fR=\fIsource\fR.
Option parsing stops at the first path specification.
The image goes to the file named by \fB\-o\fR, or to standard output.
Progress and diagnostic messages go to standard error.
.PP
Options may be written with one dash or two, and long options may be
abbreviated as long as the abbreviation is unique.
.SH OPTIONS
)";

// Subsection heading placed between the rows shown by -help and the others.
constexpr const char* kBeyondHead = R"(.SS "Options not listed by -help"
)";

// Closing sections, written directly in roff and appended after every option entry.
constexpr const char* kTail = R"(.SH "EXIT STATUS"
.TP
.B 0
The image was written (or its size printed).
.TP
.B 1
Usage errors: no path specification, an unknown option, an unknown
character set, or a source directory that could not be scanned.
.TP
.B 255
An invalid option value or setting (including an invalid
\fBSOURCE_DATE_EPOCH\fR), or a failed consistency check.
.TP
.I other
A system call on the output, a source file or a named input file failed;
the status is the system's error number.
.SH ENVIRONMENT
.TP
.B QUORVELRC
Path of the run-control file, tried when \fI.quorvelrc\fR in the current
directory cannot be used.
.TP
.B HOME
\fI$HOME/.quorvelrc\fR is tried next.
.TP
.B SOURCE_DATE_EPOCH
Seconds since 1970-01-01 00:00 UTC (decimal digits only). When set, every
time the program takes for itself (volume dates, generated directories and
files, the version block) is this time, and access and attribute-change
times of files later than it are recorded as it, so that builds of the same
tree give byte-identical images. Modification times of files stay their own.
Dates are recorded in local time with its offset from UTC, so builds in other
time zones match when \fBTZ\fR is the same too (for example \fBTZ=UTC\fR).
Any other value is an error.
.TP
.B RSH
The remote shell program for a previous session on a drive of another host
(\fB\-M REMOTE:\fR[\fIuser\fB@\fR]\fIhost\fB:\fIbus\fB,\fItarget\fB,\fIlun\fR): it is run
as \fIprogram\fR [\fB\-l\fR \fIuser\fR] \fIhost\fR \fBrscsi\fR, and the drive protocol
travels over its standard input and output. The default is \fBssh\fR.
Host and user names that begin with \fB\-\fR or hold blanks or control
characters are refused.
.TP
.B QUORVEL_DRIVE_TIMEOUT
Seconds a command to a remote drive may take, and the longest wait for any
reply of the remote server (1 to 3600; default 40). A server that does not
answer in time ends the run with a read error.
.TP
.BR LC_ALL ", " LC_CTYPE ", " LANG
Without \fB\-input\-charset\fR, a UTF-8 locale and names holding UTF-8
characters give a hint to use \fB\-input\-charset utf\-8\fR.
.SH FILES
.TP
.I .quorvelrc
Run-control file with lines \fINAME\fR=\fIvalue\fR for PREP, PUBL, APPI,
COPY, BIBL, ABST, VOLS, VOLI, SYSI, HFS_TYPE and HFS_CREATOR; searched in the
current directory, then \fB$QUORVELRC\fR, \fB$HOME\fR and the program's
directory.
.SH EXAMPLES
Rock Ridge and Joliet image of a directory, with UTF-8 names:
.PP
.RS
.nf
quorvel \-R \-J \-input\-charset utf\-8 \-V DATA \-o data.iso dir/
.fi
.RE
.PP
Reproducible image written to standard output:
.PP
.RS
.nf
SOURCE_DATE_EPOCH=$(git log \-1 \-\-format=%ct) quorvel \-R \-J \-o \- dir/ > data.iso
.fi
.RE
.PP
Bootable image with a no-emulation boot loader:
.PP
.RS
.nf
quorvel \-R \-J \-b boot/loader.bin \-c boot/boot.cat \-no\-emul\-boot \-boot\-load\-size 4 \-boot\-info\-table \-o boot.iso root/
.fi
.RE
.PP
Configuration drive whose ISO 9660 names may begin with a period:
.PP
.RS
.nf
quorvel \-R \-J \-ldots \-V config\-2 \-o config.iso config/
.fi
.RE
.PP
Size of an image in sectors, without writing it:
.PP
.RS
.nf
quorvel \-R \-J \-print\-size dir/
.fi
.RE
)";

}  // namespace

// Maps a backslash to \e, which prints a backslash, and a hyphen to \-. A '.' or '\'' at the start
// of the text or after a newline gets \& before it, so roff does not read the line as a request.
// Per the test, ".x\n'y z.'" becomes "\&.x\n\&'y z.'"; the last period is not at a line start and
// stays.
std::string roff_escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      // Checking out.back() works because newlines are copied unchanged.
      if ((c == '.' || c == '\'') && (out.empty() || out.back() == '\n')) out += "\\&";
      out += c;
    }
  }
  return out;
}

std::string man_page_text() {
  std::string page = kHead;
  // kHead contains the placeholder, so find succeeds; 9 is the length of "@VERSION@".
  page.replace(page.find("@VERSION@"), 9, kVersionText);
  // Two passes over the table keep the table order inside each group.
  for (const option_row& row : option_table) {
    if (row.in_help) page += option_entry(row);
  }
  page += kBeyondHead;
  for (const option_row& row : option_table) {
    if (!row.in_help) page += option_entry(row);
  }
  return page + kTail;
}
