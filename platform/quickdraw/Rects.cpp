// Rectangle and point basics. Sums of 16-bit fields are computed in int and keep their low 16 bits, as
// the fields' arithmetic always did, without an overflow of a signed type.
#include <Platform/QuickDraw.h>

#include <algorithm>

namespace {

SInt16 low16(int v) { return static_cast<SInt16>(static_cast<UInt16>(static_cast<unsigned>(v) & 0xFFFFu)); }

bool isEmpty(const Rect &r) { return r.Bottom <= r.Top || r.Right <= r.Left; }

}  // namespace

extern "C" {

void SetRect(Rect *r, SInt16 left, SInt16 top, SInt16 right, SInt16 bottom) {
    if (!r) return;
    r->Left = left;
    r->Top = top;
    r->Right = right;
    r->Bottom = bottom;
}

void OffsetRect(Rect *r, SInt16 dh, SInt16 dv) {
    if (!r) return;
    r->Left = low16(r->Left + dh);
    r->Right = low16(r->Right + dh);
    r->Top = low16(r->Top + dv);
    r->Bottom = low16(r->Bottom + dv);
}

// Moves each side inwards (outwards for negative amounts); a rectangle that becomes empty is set to
// (0, 0, 0, 0).
void InsetRect(Rect *r, SInt16 dh, SInt16 dv) {
    if (!r) return;
    r->Left = low16(r->Left + dh);
    r->Right = low16(r->Right - dh);
    r->Top = low16(r->Top + dv);
    r->Bottom = low16(r->Bottom - dv);
    if (isEmpty(*r)) *r = Rect{0, 0, 0, 0};
}

// The intersection; an empty one gives (0, 0, 0, 0) and false. dstRect may be one of the sources.
Boolean SectRect(const Rect *src1, const Rect *src2, Rect *dstRect) {
    if (!src1 || !src2) {
        if (dstRect) *dstRect = Rect{0, 0, 0, 0};
        return false;
    }
    Rect s;
    s.Top = std::max(src1->Top, src2->Top);
    s.Left = std::max(src1->Left, src2->Left);
    s.Bottom = std::min(src1->Bottom, src2->Bottom);
    s.Right = std::min(src1->Right, src2->Right);
    bool any = !isEmpty(s) && !isEmpty(*src1) && !isEmpty(*src2);
    if (!any) s = Rect{0, 0, 0, 0};
    if (dstRect) *dstRect = s;
    return any;
}

// The smallest rectangle holding both (their sides taken as they are, empty or not).
void UnionRect(const Rect *src1, const Rect *src2, Rect *dstRect) {
    if (!src1 || !src2 || !dstRect) return;
    Rect u;
    u.Top = std::min(src1->Top, src2->Top);
    u.Left = std::min(src1->Left, src2->Left);
    u.Bottom = std::max(src1->Bottom, src2->Bottom);
    u.Right = std::max(src1->Right, src2->Right);
    *dstRect = u;
}

Boolean EqualRect(const Rect *rect1, const Rect *rect2) {
    if (!rect1 || !rect2) return false;
    return rect1->Top == rect2->Top && rect1->Left == rect2->Left && rect1->Bottom == rect2->Bottom &&
           rect1->Right == rect2->Right;
}

Boolean EmptyRect(const Rect *r) { return !r || isEmpty(*r); }

// Half-open: the bottom row and the right column are outside.
Boolean PtInRect(Point pt, const Rect *r) {
    if (!r) return false;
    return pt.V >= r->Top && pt.V < r->Bottom && pt.H >= r->Left && pt.H < r->Right;
}

void Pt2Rect(Point pt1, Point pt2, Rect *dstRect) {
    if (!dstRect) return;
    dstRect->Top = std::min(pt1.V, pt2.V);
    dstRect->Bottom = std::max(pt1.V, pt2.V);
    dstRect->Left = std::min(pt1.H, pt2.H);
    dstRect->Right = std::max(pt1.H, pt2.H);
}

void SetPt(Point *pt, SInt16 h, SInt16 v) {
    if (!pt) return;
    pt->H = h;
    pt->V = v;
}

}  // extern "C"
