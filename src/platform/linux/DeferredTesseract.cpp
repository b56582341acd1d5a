// Forwarders for the parts of Tesseract the program uses: each opens the library
// on its first call (see DeferredLibrary.h). Signatures as the library declares them.
#include "platform/linux/DeferredLibrary.h"

#include <tesseract/capi.h>

// Tesseract is not among the libraries opened ahead for dictation, so the first forwarder called
// may load it on the caller's own thread. If it is missing, require ends the process; find on the
// same DeferredLibrary gives nullptr instead.
TessBaseAPI* TessBaseAPICreate() {
    return WT_DEFERRED_CALL(tesseract, TessBaseAPICreate)();
}

void TessBaseAPIDelete(TessBaseAPI* handle) {
    WT_DEFERRED_CALL(tesseract, TessBaseAPIDelete)(handle);
}

// The library's result passes through unchanged: 0 means success, anything else a failure to
// initialise.
int TessBaseAPIInit3(TessBaseAPI* handle, const char* datapath, const char* language) {
    return WT_DEFERRED_CALL(tesseract, TessBaseAPIInit3)(handle, datapath, language);
}

// The array ends with a null pointer and belongs to the caller, who releases it with
// TessDeleteTextArray.
char** TessBaseAPIGetAvailableLanguagesAsVector(const TessBaseAPI* handle) {
    return WT_DEFERRED_CALL(tesseract, TessBaseAPIGetAvailableLanguagesAsVector)(handle);
}

void TessDeleteTextArray(char** arr) {
    WT_DEFERRED_CALL(tesseract, TessDeleteTextArray)(arr);
}

void TessBaseAPISetPageSegMode(TessBaseAPI* handle, TessPageSegMode mode) {
    WT_DEFERRED_CALL(tesseract, TessBaseAPISetPageSegMode)(handle, mode);
}

// bytes_per_line is the full row stride, padding included: 101 pixels of 3 bytes take 303 bytes,
// but rows aligned to 4 bytes need 304 here.
void TessBaseAPISetImage(TessBaseAPI* handle, const unsigned char* imagedata, int width, int height,
                         int bytes_per_pixel, int bytes_per_line) {
    WT_DEFERRED_CALL(tesseract, TessBaseAPISetImage)(handle, imagedata, width, height, bytes_per_pixel, bytes_per_line);
}

// Takes a width and height, whereas TessPageIteratorBoundingBox gives back edges: left 10 with
// width 40 ends at right 50.
void TessBaseAPISetRectangle(TessBaseAPI* handle, int left, int top, int width, int height) {
    WT_DEFERRED_CALL(tesseract, TessBaseAPISetRectangle)(handle, left, top, width, height);
}

void TessBaseAPISetSourceResolution(TessBaseAPI* handle, int ppi) {
    WT_DEFERRED_CALL(tesseract, TessBaseAPISetSourceResolution)(handle, ppi);
}

int TessBaseAPIRecognize(TessBaseAPI* handle, ETEXT_DESC* monitor) {
    return WT_DEFERRED_CALL(tesseract, TessBaseAPIRecognize)(handle, monitor);
}

// Drops the image and results but keeps the language data, so the handle can take another image;
// after TessBaseAPIEnd it needs a new init first.
void TessBaseAPIClear(TessBaseAPI* handle) {
    WT_DEFERRED_CALL(tesseract, TessBaseAPIClear)(handle);
}

void TessBaseAPIEnd(TessBaseAPI* handle) {
    WT_DEFERRED_CALL(tesseract, TessBaseAPIEnd)(handle);
}

// The caller owns the iterator and must delete it while the handle still holds the results it
// walks over.
TessResultIterator* TessBaseAPIGetIterator(TessBaseAPI* handle) {
    return WT_DEFERRED_CALL(tesseract, TessBaseAPIGetIterator)(handle);
}

void TessResultIteratorDelete(TessResultIterator* handle) {
    WT_DEFERRED_CALL(tesseract, TessResultIteratorDelete)(handle);
}

// This is a view of the same iterator, not a new object: it is never deleted by itself and dies
// with the result iterator.
const TessPageIterator* TessResultIteratorGetPageIteratorConst(const TessResultIterator* handle) {
    return WT_DEFERRED_CALL(tesseract, TessResultIteratorGetPageIteratorConst)(handle);
}

BOOL TessPageIteratorIsAtBeginningOf(const TessPageIterator* handle, TessPageIteratorLevel level) {
    return WT_DEFERRED_CALL(tesseract, TessPageIteratorIsAtBeginningOf)(handle, level);
}

BOOL TessPageIteratorBoundingBox(const TessPageIterator* handle, TessPageIteratorLevel level, int* left, int* top,
                                 int* right, int* bottom) {
    return WT_DEFERRED_CALL(tesseract, TessPageIteratorBoundingBox)(handle, level, left, top, right, bottom);
}

float TessResultIteratorConfidence(const TessResultIterator* handle, TessPageIteratorLevel level) {
    return WT_DEFERRED_CALL(tesseract, TessResultIteratorConfidence)(handle, level);
}

// The caller owns the returned text and releases it with TessDeleteText, which reaches the
// allocator that made it.
char* TessResultIteratorGetUTF8Text(const TessResultIterator* handle, TessPageIteratorLevel level) {
    return WT_DEFERRED_CALL(tesseract, TessResultIteratorGetUTF8Text)(handle, level);
}

void TessDeleteText(const char* text) {
    WT_DEFERRED_CALL(tesseract, TessDeleteText)(text);
}

BOOL TessResultIteratorNext(TessResultIterator* handle, TessPageIteratorLevel level) {
    return WT_DEFERRED_CALL(tesseract, TessResultIteratorNext)(handle, level);
}
