// Everything the plug-in calls of the platform.
#ifndef PLATFORM_CARBON_H
#define PLATFORM_CARBON_H

#include <Platform/MacTypes.h>
#include <Platform/Memory.h>
#include <Platform/QuickDraw.h>
#include <Platform/QuickDrawText.h>
#include <Platform/Files.h>
#include <Platform/Resources.h>
#include <Platform/CoreFoundation.h>
#include <Platform/CoreGraphics.h>
#include <Platform/Alerts.h>
#if __has_include(<Platform/Toolbox.h>)
#include <Platform/Toolbox.h>
#endif

#endif
