/*
 * Result codes of the QMI client library. They lie below -1000, so a caller that also returns
 * negated errno values can pass them through without confusion.
 */
#pragma once

#define QMI_NO_ERR 0
#define QMI_INTERNAL_ERR (-1001)
// The service went away, or is not there.
#define QMI_SERVICE_ERR (-1002)
#define QMI_TIMEOUT_ERR (-1003)
#define QMI_CLIENT_PARAM_ERR (-1004)
#define QMI_CLIENT_ALLOC_FAILURE (-1005)
#define QMI_CLIENT_TRANSPORT_ERR (-1006)

#define QMI_IDL_LIB_UNKNOWN_MESSAGE (-1101)
#define QMI_IDL_LIB_BUFFER_TOO_SMALL (-1102)
#define QMI_IDL_LIB_MESSAGE_TRUNCATED (-1103)
#define QMI_IDL_LIB_MISSING_TLV (-1104)
#define QMI_IDL_LIB_BAD_TLV_LENGTH (-1105)
#define QMI_IDL_LIB_ARRAY_TOO_LONG (-1106)
#define QMI_IDL_LIB_PARAMETER_ERROR (-1107)
