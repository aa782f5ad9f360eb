/*
 * The QMI client library: finding a service, opening a client of it, synchronous requests,
 * indications and service errors.
 *
 * On the host a service is a SOCK_SEQPACKET Unix-domain socket under the device root (see
 * qmi/HostWire.h). Indication and error callbacks run on the client's receiving thread, one at a
 * time; once qmi_client_release returns, no callback of that client runs any more.
 */
#pragma once

#include <pthread.h>
#include <stdint.h>

#include "qmi/qmi_errors.h"
#include "qmi/qmi_idl_lib.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qmi_client_struct* qmi_client_type;
typedef int qmi_client_error_type;
typedef uint32_t qmi_service_instance;

// A one-shot signal: set by the library (a service appeared), waited for by the caller. The
// library initialises it in qmi_client_notifier_init and qmi_client_init_instance; it must stay
// valid while the notifier that was given it lives (a client does not keep it).
typedef struct {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    int signalled;
    int timed_out;
} qmi_cci_os_signal_type;

typedef qmi_cci_os_signal_type qmi_client_os_params;

typedef void (*qmi_client_ind_cb)(qmi_client_type user_handle, unsigned int msg_id, void* ind_buf,
                                  unsigned int ind_buf_len, void* ind_cb_data);
typedef void (*qmi_client_error_cb)(qmi_client_type user_handle, qmi_client_error_type error,
                                    void* err_cb_data);

// Waits up to |timeout_ms| for |signal| to be set (0: no limit). Returns QMI_NO_ERR when it was
// set, QMI_TIMEOUT_ERR otherwise; |signal->timed_out| tells the same.
int qmi_cci_os_signal_wait(qmi_cci_os_signal_type* signal, unsigned int timeout_ms);

// Makes a notifier for |service_obj|: |os_params| is signalled once an instance of the service
// can be reached (at once if it already can). Release the notifier with qmi_client_release.
qmi_client_error_type qmi_client_notifier_init(qmi_idl_service_object_type service_obj,
                                               qmi_client_os_params* os_params,
                                               qmi_client_type* user_handle);

// Opens a client of instance |instance_id| of the service, waiting up to |timeout_ms| for it to
// be reachable. Indications go to |ind_cb| with |ind_cb_data|. Returns QMI_NO_ERR and the handle
// in |*user_handle|, or QMI_TIMEOUT_ERR, QMI_CLIENT_PARAM_ERR, QMI_CLIENT_ALLOC_FAILURE.
qmi_client_error_type qmi_client_init_instance(qmi_idl_service_object_type service_obj,
                                               qmi_service_instance instance_id,
                                               qmi_client_ind_cb ind_cb, void* ind_cb_data,
                                               qmi_client_os_params* os_params, uint32_t timeout_ms,
                                               qmi_client_type* user_handle);

// Registers the callback told once when the service goes away. Returns QMI_SERVICE_ERR when it
// already has.
qmi_client_error_type qmi_client_register_error_cb(qmi_client_type user_handle,
                                                   qmi_client_error_cb err_cb, void* err_cb_data);

// Encodes |req_c_struct| as request |msg_id|, sends it and waits up to |timeout_msecs| for the
// response, decoded into |resp_c_struct|. Returns QMI_NO_ERR, QMI_TIMEOUT_ERR, QMI_SERVICE_ERR
// (the service is gone), or an encoding or decoding error.
qmi_client_error_type qmi_client_send_msg_sync(qmi_client_type user_handle, unsigned int msg_id,
                                               void* req_c_struct, unsigned int req_c_struct_len,
                                               void* resp_c_struct, unsigned int resp_c_struct_len,
                                               unsigned int timeout_msecs);

// Releases a client or a notifier: no callback runs after it returns. Called from a callback of
// the same client, it returns at once and the receiving thread ends after the callback.
qmi_client_error_type qmi_client_release(qmi_client_type user_handle);

#ifdef __cplusplus
}
#endif
