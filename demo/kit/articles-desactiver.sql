/* Old articles of the centre stay, marked inactive. */
UPDATE ARTICLES SET ART_ACTIF = 0 WHERE CTR_ID = %CENTRE%;
