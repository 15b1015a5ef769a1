#pragma once
// Pixel work shared by the filters and transitions: row-pointer loops over 24-bit frames, byte maps
// through lookup tables, rows split over rowThreads() threads. No function allocates unless it
// says so; none keeps state between calls.
#include <cstdint>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/KvTypes.h"

namespace kv {

// Every byte b := max(b - level, 0); level is taken within 0 .. 255.
void darkenBitmap(TBitmap& bitmap, int level);

// Copies rows cut div 2 .. dest height - cut div 2 - 1 of source into the same rows of dest, over
// the columns and rows both bitmaps have.
void copyBand(int cut, const TBitmap& source, TBitmap& dest);

// dest byte := min(Round(from byte x (1 - p)) + Round(to byte x p), 255), over the size that all
// three bitmaps share. dest may be one of the sources.
void blendBitmaps(const TBitmap& from, const TBitmap& to, Extended p, TBitmap& dest);

// Every byte b := (b x factor) div 500, within 0 .. 255.
void scaleBytes(TBitmap& frame, int32_t factor);

// Every byte := (colour byte x weight + byte x (10000 - weight)) div 10000; weight within
// 0 .. 10000.
void blendTowardColor(TBitmap& frame, TColor color, int32_t weight);

// g := (B + G + R) div 3, then g := (g x brightness) div 1000 and blue := (g x blueLevel) div
// 1000, both within 0 .. 255; green and red := g.
void sepiaTone(TBitmap& frame, int32_t brightness, int32_t blueLevel);

// Mirrors the left half onto the right, or the right half onto the left; the middle column of an
// odd width stays.
void mirrorHalf(TBitmap& frame, bool rightOntoLeft);

// Every byte b := 255 - b.
void negateBytes(TBitmap& frame);

// Each pixel becomes white when 255 - (B + G + R) div 3 >= threshold, else black.
void sketchThreshold(TBitmap& frame, int32_t threshold);

// Copies src onto dest with its top-left corner at (x, y), clipped to both.
void drawBitmap(TBitmap& dest, int x, int y, const TBitmap& src);

// Draws tile at (i x tile width, j x tile height) for i < across, j < down, clipped to dest.
void tileBitmap(TBitmap& dest, const TBitmap& tile, int across, int down);

// Draws src scaled to w x h pixels with its top-left corner at (x, y) of dest, clipped to dest.
// Each target pixel takes the source pixel under its centre. columnMap is scratch space kept by
// the caller (grows to the visible width once). src and dest must be different bitmaps.
void stretchDraw(TBitmap& dest, int x, int y, int w, int h, const TBitmap& src,
                 std::vector<int32_t>& columnMap);

}  // namespace kv
