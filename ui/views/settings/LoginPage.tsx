import { authorizeUrl } from "../../account/accountService";
import "./LoginPage.css";

type LoginPageProps = { userHash: string; isAuth: boolean };

export function LoginPage({ userHash, isAuth }: LoginPageProps) {
  return (
    <div class="loginPage">
      {isAuth ? (
        <span class="loggedIn">Logged In</span>
      ) : (
        // The account service reads the hash back from the state exactly as written.
        <a class="loginLink" href={`${authorizeUrl()}&state=${userHash}`} target="_blank">
          Login With Spotify
        </a>
      )}
    </div>
  );
}
