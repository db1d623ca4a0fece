/* The statistics client library for programs in other languages: a C view of the library
 * object (a pointer to a table of operations, in the library's interface order) and the three
 * exported functions. Texts are UTF-8; answers stay valid until the same operation runs again
 * on the object or the object is destroyed. */
#ifndef KV_WEBLOG_EXPORT_H
#define KV_WEBLOG_EXPORT_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define KV_WEBLOG_API __declspec(dllexport)
#else
#define KV_WEBLOG_API __attribute__((visibility("default")))
#endif

typedef struct KvWebLog KvWebLog;

typedef struct KvWebLogVtbl {
    int (*AddUserLog)(KvWebLog* self, int operationId, int result, const char* resultData, int softwareId,
                      int languageId, int siteId, const char* currentVersion, int activityId, int versionId);
    int (*EnsureUserIdentity)(KvWebLog* self, const char** guid, const char** userId);
    int (*QueryTools)(KvWebLog* self, const char** answer, int softwareId, int languageId);
    int (*QueryDownloader)(KvWebLog* self, const char** answer, int softwareId, int languageId, int siteId);
    int (*ReportLog)(KvWebLog* self, int softwareId, const char* email, const char* content, const char* uploadId);
    int (*SendAnalyticsEvent)(KvWebLog* self, const char* propertyId, const char* appName, const char* appVersion,
                              const char* category, const char* action, const char* label,
                              const char* dimensionSuffix);
} KvWebLogVtbl;

struct KvWebLog {
    const KvWebLogVtbl* vtbl;
};

/* A new object, or NULL. Release it with DestroyExportObj. */
KV_WEBLOG_API KvWebLog* CreateExportObj(void);
KV_WEBLOG_API void DestroyExportObj(KvWebLog* object);
/* Records one user-log entry on a thread of its own; returns 0 at once. The library ends its
 * threads and releases their objects itself, at the latest when it is unloaded. */
KV_WEBLOG_API int NSISLog(int operationId, int softwareId, int languageId, int siteId);

#ifdef __cplusplus
}
#endif

#endif
