// PrinterLink.h - the last step of a job: its bytes to a printer's raw TCP
// port or to a DIRECT device, with the rules of delivery the spool sender
// and the program's own sending share.
//
// A job counts as delivered only when every byte was written and the
// printer ended cleanly: a raw printer closes its side after ours (it may
// keep us waiting PrinterIoTimeout seconds at a time). A refused
// connection may be tried again, as nothing reached the printer; anything
// that fails once bytes went out fails the job, which is then sent whole
// again by whoever keeps it.
#ifndef PRINTER_LINK_H
#define PRINTER_LINK_H

#include <string>

// Seconds a silent printer may keep us waiting while it reads or finishes.
extern int PrinterIoTimeout;
// Seconds a connection may take.
extern const int PrinterConnectTimeout;
// The connection to the printer while there is one, for DropPrinterLink.
extern volatile int PrinterSocket;

// Host and port of a printer word "host", "host:port" or "[v6]:port".
void SplitHostPort(const std::string& Printer, const char* pDefaultPort, std::string* pHost, std::string* pPort);

// A connected stream socket to Host:Port, blocking with time limits on
// every read and write (also kept in PrinterSocket), or -1 with the reason
// in *pWhy and *pRetry set when trying again may help.
int ConnectPrinter(const std::string& Host, const std::string& Port, std::string* pWhy, bool* pRetry);

// Why a read or write of the printer connection failed: a time limit that
// ran out is the printer that stopped reading or answering.
std::string PrinterIoFailure(int Error);

// Writes all n bytes to the printer (a socket or a device) without raising
// SIGPIPE; false with the reason.
bool PrinterWriteAll(int Fd, const char* p, size_t n, std::string* pWhy);

// Copies Size bytes of the file In from Offset to the printer Out: in the
// kernel (copy_file_range to a file, sendfile to a socket or device) where
// it can, else through a buffer. False with the reason when a byte could
// not be read or written; the reason is PrinterFileEnded when In ended
// before Size bytes. The job file takes its documents the same way.
extern const char PrinterFileEnded[];
bool PrinterCopy(int In, long long Offset, long long Size, int Out, std::string* pWhy);

// After our end of stream: true once the printer closed its side cleanly,
// having read everything; false when it reset the connection or did not
// end within the time limit. What it says meanwhile is read and dropped.
bool AwaitPrinterEnd(int Fd, std::string* pWhy);

// Ends a raw job: our end of stream, then the printer's (AwaitPrinterEnd).
bool FinishRawJob(int Fd, std::string* pWhy);

// The DIRECT device or file Path, open for writing at its end; -1 with the
// reason, and *pRetry set when the device is busy. It must be named by its
// full path and be there already: never created, never reached through a
// link. A plain file is held against other jobs (a write lock on the open
// file) until closed.
int OpenPrinterDevice(const std::string& Path, std::string* pWhy, bool* pRetry);

// Ends a job on a device: what was written reaches it. False with the
// reason.
bool FinishDeviceJob(int Fd, std::string* pWhy);

// A stopped job is not delivered: drops the connection in PrinterSocket
// with a reset, so what is still buffered never reaches the printer as a
// finished job. Safe in a signal handler.
void DropPrinterLink();

#endif
