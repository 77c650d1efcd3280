// Image drawing glue: images drawn into rectangles of buffers and windows, buffers turned into images,
// images measured and fitted into frames.
#include "CGglue.h"

#include "SafeConvert.h"
#include "commonprocs.h"

// Assert with a C string location.
static void AssertHere(const void *ThePtr, const char *FailLocation)
{
    if (ThePtr)
        return;
    Str255 location;
    CString2PString(location, FailLocation);
    Assert(ThePtr, location);
}

// An image side as a rectangle coordinate: beyond 32767 pixels it cannot be one, so it stops there
// rather than wrapping into a negative size.
static SInt16 ImageSide16(SInt32 TheSide)
{
    if (TheSide < 0)
        return 0;
    return TheSide > 32767 ? (SInt16)32767 : (SInt16)TheSide;
}

void GetImageDims(CGImageRef TheImage, SInt32 *Wid, SInt32 *Hig)
{
    size_t h = CGImageGetHeight(TheImage);
    size_t w = CGImageGetWidth(TheImage);
    if (Hig)
        *Hig = h > 2147483647u ? 2147483647 : (SInt32)h;
    if (Wid)
        *Wid = w > 2147483647u ? 2147483647 : (SInt32)w;
}

Rect CalcProportionalImageForFrame(CGImageRef TheImage, Rect TheFrame)
{
    Rect ImageBounds = {0, 0, 0, 0};
    if (!TheImage)
        return ImageBounds;  // nothing to fit: the empty rectangle at (0, 0)
    SInt32 IWid, IHig;
    GetImageDims(TheImage, &IWid, &IHig);
    ImageBounds.Bottom = ImageSide16(IHig);
    ImageBounds.Right = ImageSide16(IWid);
    return CalcProportionalRectForFrame(ImageBounds, TheFrame);
}

CGRect QDRectToGCRect(Rect TheRect, Rect TheFrame)
{
    SInt32 PortWid, PortHig, RWid, RHig;
    GetDims(TheFrame, &PortWid, &PortHig);
    GetDims(TheRect, &RWid, &RHig);
    CGRect result;
    result.Origin.X = (CGFloat)TheRect.Left;
    result.Origin.Y = (CGFloat)(PortHig - TheRect.Bottom);
    result.Size.Width = (CGFloat)RWid;
    result.Size.Height = (CGFloat)RHig;
    return result;
}

void DrawRotatedImageInCGRect(CGContextRef TheContext, CGImageRef TheImage, CGRect TargetRect, Float32 TheRadiants,
                              Boolean ClearFirst)
{
    AssertHere(TheContext, "NIL context for DrawRotatedImageInQDRect");
    AssertHere(TheImage, "NIL Image for DrawRotatedImageInQDRect");
    CGContextSaveGState(TheContext);
    Float32 Width = TargetRect.Size.Width;
    Float32 Height = TargetRect.Size.Height;
    CGRect TheOtherRect = CGRectMake(-Width / 2.0f, -Height / 2.0f, Width, Height);
    CGContextTranslateCTM(TheContext, TargetRect.Origin.X + Width / 2.0f, TargetRect.Origin.Y + Height / 2.0f);
    CGContextRotateCTM(TheContext, TheRadiants);
    if (ClearFirst)
        CGContextClearRect(TheContext, TheOtherRect);
    CGContextDrawImage(TheContext, TheOtherRect, TheImage);
    CGContextRestoreGState(TheContext);
}

void DrawCGImageInQDRect(CGrafPtr TheGW, CGImageRef TheImage, Rect QDTargetRect, Float32 TheRadiants,
                         Boolean ClearFirst)
{
    Rect TheFrame = GetPortRect(TheGW);
    CGRect TheCGFrame = QDRectToGCRect(QDTargetRect, TheFrame);
    if (!TheImage)
        return;
    CGContextRef TheContext = NULL;
    QDBeginCGContext(TheGW, &TheContext);
    DrawRotatedImageInCGRect(TheContext, TheImage, TheCGFrame, TheRadiants, ClearFirst);
    CGContextFlush(TheContext);
    QDEndCGContext(TheGW, &TheContext);
    CGContextRelease(TheContext);
}

CGImageRef GWorld2CGImage(GWorldPtr TheGW)
{
    PixMapHandle ThePixMap = GetGWorldPixMap(TheGW);
    Ptr PixBaseAddress = ThePixMap ? GetPixBaseAddr(ThePixMap) : NULL;
    long PixRowBytes = ThePixMap ? GetPixRowBytes(ThePixMap) : 0;
    Rect TheFrame = GetPortRect(TheGW);
    SInt32 Wid, Hig;
    GetDims(TheFrame, &Wid, &Hig);
    CGColorSpaceRef TheColorSpace = CGColorSpaceCreateDeviceRGB();
    // A negative size or row pitch is no bitmap: it is refused as such, not turned into a huge one.
    CGContextRef TheNewContext = NULL;
    if (Wid > 0 && Hig > 0 && PixRowBytes > 0)
        TheNewContext = CGBitmapContextCreate(PixBaseAddress, (size_t)Wid, (size_t)Hig, 8, (size_t)PixRowBytes,
                                              TheColorSpace, kCGImageAlphaPremultipliedFirst);
    AssertHere(TheNewContext, "Failed to create s CGContext on GWorld2CGImage");
    CGColorSpaceRelease(TheColorSpace);
    CGImageRef TheNewImage = CGBitmapContextCreateImage(TheNewContext);
    CGContextRelease(TheNewContext);
    return TheNewImage;
}
