/* A minimal WebKitGTK browser for the rig's self-test: it loads one URL in a window, with an
 * ephemeral profile and WebKit's default TLS policy (certificate errors fail the load), and
 * reports on standard output what happened:
 *
 *   probe_browser URL [--until-title TITLE] [--timeout SECONDS]
 *
 *   loaded STATUS       the page finished loading; STATUS is the HTTP status of its response
 *   title TITLE         the page set the awaited title (with --until-title)
 *   failed MESSAGE      the load failed (name not resolved, connection refused, ...)   exit 1
 *   tls-error FLAGS     the server's certificate was not trusted                          exit 3
 *   timeout             nothing decisive happened in time (default 20 s)                exit 124
 *
 * Without --until-title it exits 0 once the page has loaded; with it, once the page's title is
 * TITLE. It links only GTK and WebKit. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char *until_title;
static gboolean loaded;
static gboolean failed;
static gboolean done;
static int exit_code = 124;

static void finish(int code) {
  if (done) return;
  done = TRUE;
  exit_code = code;
  gtk_main_quit();
}

static void check_title(WebKitWebView *view) {
  const char *title = webkit_web_view_get_title(view);
  if (loaded && until_title && title && strcmp(title, until_title) == 0) {
    printf("title %s\n", title);
    finish(0);
  }
}

static void on_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
  (void)data;
  if (event != WEBKIT_LOAD_FINISHED || failed) return;
  guint status = 0;
  WebKitWebResource *resource = webkit_web_view_get_main_resource(view);
  WebKitURIResponse *response = resource ? webkit_web_resource_get_response(resource) : NULL;
  if (response) status = webkit_uri_response_get_status_code(response);
  printf("loaded %u\n", status);
  fflush(stdout);
  loaded = TRUE;
  if (!until_title)
    finish(0);
  else
    check_title(view);
}

static gboolean on_load_failed(WebKitWebView *view, WebKitLoadEvent event, const char *uri,
                               GError *error, gpointer data) {
  (void)view, (void)event, (void)uri, (void)data;
  failed = TRUE;
  printf("failed %s\n", error->message);
  finish(1);
  return TRUE;
}

static gboolean on_tls_error(WebKitWebView *view, const char *uri, GTlsCertificate *certificate,
                             GTlsCertificateFlags errors, gpointer data) {
  (void)view, (void)uri, (void)certificate, (void)data;
  failed = TRUE;
  printf("tls-error %u\n", (unsigned)errors);
  finish(3);
  return TRUE;
}

static void on_title(GObject *view, GParamSpec *pspec, gpointer data) {
  (void)pspec, (void)data;
  check_title(WEBKIT_WEB_VIEW(view));
}

static gboolean on_timeout(gpointer data) {
  (void)data;
  printf("timeout\n");
  finish(124);
  return G_SOURCE_REMOVE;
}

int main(int argc, char **argv) {
  const char *url = NULL;
  unsigned timeout = 20;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--until-title") == 0 && i + 1 < argc)
      until_title = argv[++i];
    else if (strcmp(argv[i], "--timeout") == 0 && i + 1 < argc)
      timeout = (unsigned)strtoul(argv[++i], NULL, 10);
    else if (!url && argv[i][0] != '-')
      url = argv[i];
    else
      url = NULL, i = argc;
  }
  if (!url) {
    fprintf(stderr, "usage: probe_browser URL [--until-title TITLE] [--timeout SECONDS]\n");
    return 2;
  }
  setvbuf(stdout, NULL, _IOLBF, 0);
  gtk_init(&argc, &argv);

  WebKitWebContext *context = webkit_web_context_new_ephemeral();
  WebKitWebView *view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), NULL);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_error), NULL);
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title), NULL);

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);

  g_timeout_add_seconds(timeout, on_timeout, NULL);
  webkit_web_view_load_uri(view, url);
  gtk_main();

  gtk_widget_destroy(window);
  g_object_unref(context);
  return exit_code;
}
