#pragma once

// Service settings, fixed when the program is built. Each executable links one definition of
// them (see settings.cpp.in): the shipped one, or one pointed at loopback stand-ins for tests.
namespace lumabar::settings {
extern const char* const account_api_base;
extern const char* const spotify_accounts_host;
extern const char* const spotify_client_id;
extern const char* const web_api_host;
extern const char* const update_base_url;
extern const char* const updater_pubkey;
extern const char* const release_api_base;
extern const char* const release_owner;
extern const char* const release_repo;
extern const char* const trusted_cert; // PEM text, or empty
extern const char* const app_version;
} // namespace lumabar::settings
