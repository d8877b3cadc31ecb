#pragma once

// Where the signed-in gate reads the connection: configured means a server address
// and an API key are both present; logout forgets the key and the connected user.
class AuthCredentialStore
{
public:
    virtual ~AuthCredentialStore() = default;
    virtual bool isConfigured() const = 0;
    virtual void logout() = 0;
};
