/*
 * The host's stand-in for the platform's system-property header: only the limits that
 * <cutils/properties.h> builds on.
 */
#pragma once

#define PROP_NAME_MAX 32
#define PROP_VALUE_MAX 92
