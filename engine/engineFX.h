// The engine's entry points. A configuration block is passed as an untyped pointer.
#ifndef QUILLMARROW_ENGINEFX_H
#define QUILLMARROW_ENGINEFX_H

#include "PluginDefines.h"

void InitEngine(void);
void InitMyPlugIn(Ptr theData);
void InitPluginData(PluginDataPtr theConfig);
void pGetConfigSize(UInt32 *theSize);
void pNewConfig(Ptr *theData);
void pDestroyConfig(Ptr aConfig);
void pCopyConfig(Ptr source, Ptr dest);
void pUncopyConfig(Ptr theData);
SInt16 GetMediaFormat(Ptr theData);

void DoEffect(Ptr myConfig, void *params, GWorldPtr theSource, GWorldPtr theTarget, SInt32 currentFrameIndex,
              SInt32 fadeInFrames, SInt32 fadeOutFrames, SInt32 totalFrames, double S1, double S2, double S3,
              SInt16 *opacity);

// False when the dialog's OK could not be saved.
Boolean ConfigurePlugIn(Ptr theData, GWorldPtr theGW, HYPluginParams *params, SInt32 firstFrameIndex,
                        SInt32 numberOfFrames);

#endif
